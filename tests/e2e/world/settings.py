"""What tests/e2e/run set up for this process, read from its environment."""

import os
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class WorldSettings:
    build_dir: Path
    artifacts: Path
    tls_dir: Path
    root: Path  # the run's private temporary directory
    cloud_host: str
    update_host: str
    other_hosts: tuple[str, ...]

    @property
    def cloud_origin(self) -> str:
        return f"https://{self.cloud_host}"

    @property
    def update_origin(self) -> str:
        return f"https://{self.update_host}"

    @property
    def all_hosts(self) -> tuple[str, ...]:
        return (self.cloud_host, self.update_host, *self.other_hosts)

    def program(self, name: str = "quorvel-cloud") -> Path:
        return self.build_dir / name


def from_environment() -> WorldSettings | None:
    """The settings, or None when this process was not started by tests/e2e/run."""
    env = os.environ
    if env.get("QUORVEL_E2E_STAGE") != "inside":
        return None
    return WorldSettings(
        build_dir=Path(env["QUORVEL_BUILD_DIR"]),
        artifacts=Path(env["QUORVEL_E2E_ARTIFACTS"]),
        tls_dir=Path(env["QUORVEL_E2E_TLS"]),
        root=Path(env["QUORVEL_E2E_WORLD"]),
        cloud_host=env["QUORVEL_E2E_CLOUD_HOST"],
        update_host=env["QUORVEL_E2E_UPDATE_HOST"],
        other_hosts=tuple(env.get("QUORVEL_E2E_OTHER_HOSTS", "").split()),
    )
