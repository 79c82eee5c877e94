#!/bin/sh
# Installs Quorvel Cloud for the current user, with no administrator rights:
#   ./install.sh              the program into ~/.local/bin, its menu entry and icons into
#                             ~/.local/share (or $XDG_DATA_HOME); the program updates itself there
#   ./install.sh --uninstall  removes them again; your settings are kept
set -eu

id=com.larkspan.quorvel.cloud
here=$(cd "$(dirname "$0")" && pwd)
bin_dir=${HOME:?}/.local/bin
data_dir=${XDG_DATA_HOME:-$HOME/.local/share}
program=$bin_dir/quorvel-cloud
entry=$data_dir/applications/$id.desktop

refresh_caches() {
    if command -v update-desktop-database >/dev/null 2>&1; then
        update-desktop-database -q "$data_dir/applications" 2>/dev/null || true
    fi
    if command -v gtk-update-icon-cache >/dev/null 2>&1 && [ -f "$data_dir/icons/hicolor/index.theme" ]; then
        gtk-update-icon-cache -q -t "$data_dir/icons/hicolor" 2>/dev/null || true
    fi
}

uninstall() {
    rm -f "$program" "$entry"
    # Copies kept beside the program while an update proves itself.
    rm -f "$bin_dir"/.quorvel-cloud.before-*
    if [ -d "$data_dir/icons/hicolor" ]; then
        find "$data_dir/icons/hicolor" -path "*/apps/$id.*" -type f -exec rm -f {} +
    fi
    refresh_caches
    echo "Quorvel Cloud is removed. Your settings stay in ${XDG_CONFIG_HOME:-$HOME/.config}/$id."
}

# Exec= quoting of the desktop entry format: the path in double quotes, with \ " ` $ escaped.
exec_quoted() {
    printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g')"
}

install() {
    mkdir -p "$bin_dir" "$data_dir/applications"
    # A new file renamed into place: a running copy goes on undisturbed.
    cp "$here/quorvel-cloud" "$program.new"
    chmod 755 "$program.new"
    mv -f "$program.new" "$program"
    (cd "$here/icons" && find hicolor -type f) | while read -r icon; do
        mkdir -p "$(dirname "$data_dir/icons/$icon")"
        cp "$here/icons/$icon" "$data_dir/icons/$icon"
    done
    sed "s|@EXEC@|$(exec_quoted "$program" | sed 's/[|&\\]/\\&/g')|" "$here/$id.desktop.in" >"$entry.new"
    mv -f "$entry.new" "$entry"
    refresh_caches
    echo "Quorvel Cloud is installed: $program"
    echo "It is in your applications menu; ./install.sh --uninstall removes it."
}

case "${1:-}" in
    "") install ;;
    --uninstall) uninstall ;;
    *)
        echo "usage: $0 [--uninstall]" >&2
        exit 2
        ;;
esac
