#!/bin/sh
# Installs Quorvel Cloud for the current user, with no administrator rights:
#   ./install.sh              the program into ~/.local/bin, its menu entry and icons into
#                             ~/.local/share (or $XDG_DATA_HOME); the program updates itself there
#   ./install.sh --uninstall  removes them again; your settings are kept
# Run it as the user who uses the program, not with sudo: as root it writes only into folders
# that root alone can change.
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

# As root, only folders that root alone can change: in a folder that another user owns or may
# write to, that user could swap any name for a link between two steps and so turn root's
# writes against any file of the machine. A shared folder with the sticky bit (/tmp) is fine
# as long as what root uses in it is root's.
check_root_may_write() {
    [ "$(id -u)" = 0 ] || return 0
    for folder in "$@"; do
        while :; do
            if [ -e "$folder" ] || [ -L "$folder" ]; then
                owner=$(stat -c %u "$folder")
                mode=$(stat -c %a "$folder")
                if [ "$owner" != 0 ] || { [ $((0$mode & 022)) != 0 ] && [ $((0$mode & 01000)) = 0 ]; }; then
                    echo "install.sh: refusing to run as root: $folder belongs to, or can be changed by," \
                         "another user (owner uid $owner, mode $mode)." >&2
                    echo "Run ./install.sh as the user who uses Quorvel Cloud, without sudo; for every user" \
                         "of the machine, install the .deb package instead." >&2
                    exit 1
                fi
            fi
            case $folder in
                / | .) break ;;
            esac
            folder=$(dirname "$folder")
        done
    done
}

# Writes a copy of $1 as $2 with mode $3: a new file beside it, its mode set before it is renamed
# over whatever had that name (a link there is replaced, never followed).
put_file() {
    temporary=$(mktemp "$(dirname "$2")/.$(basename "$2").XXXXXX")
    if ! cat "$1" >"$temporary" || ! chmod "$3" "$temporary" || ! mv -f "$temporary" "$2"; then
        rm -f "$temporary"
        exit 1
    fi
}

uninstall() {
    check_root_may_write "$bin_dir" "$data_dir"
    rm -f "$program" "$entry"
    # Copies kept beside the program while an update proves itself.
    rm -f "$bin_dir"/.quorvel-cloud.before-*
    if [ -d "$data_dir/icons/hicolor" ]; then
        find "$data_dir/icons/hicolor" -path "*/apps/$id.*" -type f -exec rm -f {} +
    fi
    refresh_caches
    echo "Quorvel Cloud is removed. Your settings stay in ${XDG_CONFIG_HOME:-$HOME/.config}/$id."
}

# The Exec= value of the desktop entry for the program at $1. The path is quoted as one argument
# (in double quotes, with \ " ` $ escaped), and the result written as a string value: each \
# doubled, and each % doubled for the field codes. Launchers look for the program before they
# expand field codes, so a path holding % would be looked for with %% in it: env is the program
# then, and the path its argument.
exec_value() {
    value="\"$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g')\""
    case $1 in
        *%*) value="env $value" ;;
    esac
    printf '%s' "$value" | sed -e 's/\\/\\\\/g' -e 's/%/%%/g'
}

install() {
    check_root_may_write "$bin_dir" "$data_dir"
    mkdir -p "$bin_dir" "$data_dir/applications" "$data_dir/icons"
    # Once more now that they exist: a folder made meanwhile by someone else is refused.
    check_root_may_write "$bin_dir" "$data_dir/applications" "$data_dir/icons"
    # A new file renamed into place: a running copy goes on undisturbed.
    put_file "$here/quorvel-cloud" "$program" 755
    (cd "$here/icons" && find hicolor -type f) | while read -r icon; do
        mkdir -p "$(dirname "$data_dir/icons/$icon")"
        put_file "$here/icons/$icon" "$data_dir/icons/$icon" 644
    done
    entry_text=$(mktemp)
    trap 'rm -f "$entry_text"' EXIT
    sed "s|@EXEC@|$(exec_value "$program" | sed 's/[|&\\]/\\&/g')|" "$here/$id.desktop.in" >"$entry_text"
    put_file "$entry_text" "$entry" 644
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
