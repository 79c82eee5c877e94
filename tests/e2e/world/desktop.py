"""The user's desktop as the program sees it: default programs and the Downloads folder."""

from __future__ import annotations

from pathlib import Path

from .app import App, wait_until
from .handler import DefaultHandler


class Desktop:
    def __init__(self, folder: Path) -> None:
        self.handler = DefaultHandler(folder / "handler")
        self.downloads = folder / "Downloads"
        self.downloads.mkdir(parents=True)

    def prepare(self, app: App) -> None:
        """Makes the recorder the app's default program and its Downloads folder ours (user-dirs.dirs)."""
        self.handler.install(app)
        (app.xdg["config"] / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')

    def downloaded(self) -> dict[str, bytes]:
        """Every file in the Downloads folder, hidden ones included, by name."""
        return {path.name: path.read_bytes() for path in self.downloads.iterdir() if path.is_file()}

    def wait_downloads(self, names: set[str], timeout: float = 20.0) -> dict[str, bytes]:
        """Waits until the Downloads folder holds exactly these files (no partial or hidden one); returns them."""
        try:
            return wait_until(lambda: (lambda files: files if files.keys() == names else None)(self.downloaded()),
                              timeout, what=f"downloads {sorted(names)}")
        except AssertionError:
            raise AssertionError(f"expected exactly {sorted(names)} in Downloads within {timeout} s; "
                                 f"found {sorted(self.downloaded())}") from None
