#!/bin/sh
# Removes what the Movola setup installed for this user, and nothing else: the program folders,
# the launcher and the desktop files listed by the setup. The user's data (database, keychain
# entries, preferences, browser profile, the rest of the Movola data folder) stays.
#
# Switches: /VERYSILENT (no output), /PREFIX=<dir> (the home folder the setup was given).
set -eu

quiet=0
for arg in "$@"; do
    case "$arg" in
    /VERYSILENT | /SILENT) quiet=1 ;;
    /SUPPRESSMSGBOXES | /NORESTART) ;;
    /PREFIX=?*)
        HOME=${arg#/PREFIX=}
        export HOME
        unset XDG_DATA_HOME XDG_CONFIG_HOME
        ;;
    *)
        echo "movola uninstall: unknown switch $arg" >&2
        exit 2
        ;;
    esac
done

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
movola_dir=$data_home/Movola
[ -L "$movola_dir/app" ] || {
    echo "movola uninstall: Movola is not installed for this user" >&2
    exit 1
}

# The program must not run while its files go.
rc=0
QT_QPA_PLATFORM=offscreen "$movola_dir/app/bin/movola" --close-running-instance >/dev/null 2>&1 || rc=$?
case "$rc" in
0 | 3) ;;
*)
    echo "movola uninstall: the running program did not close" >&2
    exit 1
    ;;
esac

manifest=$movola_dir/app/share/movola/installed-files
if [ -f "$manifest" ]; then
    while IFS= read -r file; do
        case "$file" in
        "$HOME"/* | "$data_home"/* | "${XDG_CONFIG_HOME:-$HOME/.config}"/*) rm -f "$file" ;;
        esac
    done <"$manifest"
fi
target=$(readlink "$movola_dir/app")
rm -f "$movola_dir/app"
case "$target" in app-*) rm -rf "${movola_dir:?}/$target" ;; esac
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data_home/applications" 2>/dev/null || true
fi
if [ "$quiet" = 0 ]; then echo "movola uninstall: removed"; fi
exit 0
