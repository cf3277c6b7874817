#!/bin/sh
# Per-user setup of Movola, run from its self-extracting archive (or from an installed tree).
# Needs no root: the program goes to the user's data folder, a launcher to ~/.local/bin, the menu
# entry, icon and autostart entry to the user's XDG folders. The user's own data (database,
# keychain entries, preferences, browser profile) is never touched.
#
# Switches: /VERYSILENT (no output), /SUPPRESSMSGBOXES and /NORESTART (accepted; this setup shows
# no message boxes and never restarts the machine), /CLOSEAPPLICATIONS (ask the running program
# of this user to quit and wait for its end), /PREFIX=<dir> (install for a home folder <dir>,
# for tests).
#
# The new program replaces the old one in a single rename: a failed or interrupted setup leaves
# the old program as it was. When the setup closed a running program, or was started by the
# program itself for an update (MOVOLA_UPDATE_RELAUNCH=1), it starts the new one again, hidden.
set -eu

here=$(cd "$(dirname "$0")/../.." && pwd -P)
quiet=0
close=0
for arg in "$@"; do
    case "$arg" in
    /VERYSILENT | /SILENT) quiet=1 ;;
    /SUPPRESSMSGBOXES | /NORESTART) ;;
    /CLOSEAPPLICATIONS) close=1 ;;
    /PREFIX=?*)
        HOME=${arg#/PREFIX=}
        export HOME
        unset XDG_DATA_HOME XDG_CONFIG_HOME
        ;;
    *)
        echo "movola setup: unknown switch $arg" >&2
        exit 2
        ;;
    esac
done

say() {
    if [ "$quiet" = 0 ]; then echo "movola setup: $*"; fi
}
fail() {
    echo "movola setup: $*" >&2
    exit 1
}

version=$(cat "$here/share/movola/version")
[ -x "$here/bin/movola" ] || fail "the archive holds no program"
case "$version" in *[!0-9A-Za-z.+_-]* | "") fail "unreadable version" ;; esac

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
bin_home=$HOME/.local/bin
movola_dir=$data_home/Movola
launcher=$bin_home/movola

# 1. The running program of this user ends first, so that it holds no file of the old program
#    and its next start is the new one.
restart=0
if [ "${MOVOLA_UPDATE_RELAUNCH:-}" = 1 ]; then restart=1; fi
if [ "$close" = 1 ]; then
    rc=0
    QT_QPA_PLATFORM=offscreen "$here/bin/movola" --close-running-instance >/dev/null 2>&1 || rc=$?
    case "$rc" in
    0)
        say "closed the running program"
        restart=1
        ;;
    3) ;;
    *) fail "the running program did not close" ;;
    esac
fi

# 2. The new program folder, complete before anything points at it. The data folder is the
#    user's alone, as the program itself creates it.
mkdir -p "$data_home"
if [ ! -d "$movola_dir" ]; then
    mkdir -m 700 "$movola_dir"
fi
stage=$(mktemp -d "$movola_dir/.app-new.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp -R "$here/." "$stage/"
[ -x "$stage/bin/movola" ] || fail "copying the program failed"
chmod 755 "$stage"
target=app-$version
if [ -e "$movola_dir/$target" ]; then
    # The same version again (a repair): a fresh folder beside it, the old one goes below.
    target=$(basename "$(mktemp -d "$movola_dir/app-$version.XXXXXX")")
    rmdir "$movola_dir/$target"
fi
mv "$stage" "$movola_dir/$target"
trap - EXIT

# 3. The switch: one rename of a symbolic link. Before it the old program is in place, after it
#    the new one.
previous=$(readlink "$movola_dir/app" 2>/dev/null || true)
if ! { ln -s "$target" "$movola_dir/.app-link.$$" && mv -T "$movola_dir/.app-link.$$" "$movola_dir/app"; }; then
    rm -f "$movola_dir/.app-link.$$"
    rm -rf "${movola_dir:?}/$target"
    fail "could not switch to the new program"
fi
if [ -n "$previous" ] && [ "$previous" != "$target" ]; then
    case "$previous" in app-*) rm -rf "${movola_dir:?}/$previous" ;; esac
fi
say "installed $version in $movola_dir/app"

# 4. What the desktop sees: launcher, menu entry, icon, autostart entry. Each file is written
#    beside its place and renamed into it.
manifest=$movola_dir/app/share/movola/installed-files
: >"$manifest.tmp"
# The launcher's path as a quoted Exec argument (backslash before " ` $ \, %% for %), then made
# safe for the sed replacement.
exec_path() {
    printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/[\\&|]/\\&/g'
}
place() { # place <source> <destination> [<launcher path for Exec>]
    mkdir -p "$(dirname "$2")"
    if [ -n "${3:-}" ]; then
        sed "s|^Exec=movola|Exec=\"$(exec_path "$3")\"|" "$1" >"$2.tmp.$$"
    else
        cp "$1" "$2.tmp.$$"
    fi
    chmod 644 "$2.tmp.$$"
    mv -f "$2.tmp.$$" "$2"
    echo "$2" >>"$manifest.tmp"
}
mkdir -p "$bin_home"
ln -s "$movola_dir/app/bin/movola" "$launcher.tmp.$$"
mv -fT "$launcher.tmp.$$" "$launcher"
echo "$launcher" >>"$manifest.tmp"
place "$movola_dir/app/share/applications/movola.desktop" "$data_home/applications/movola.desktop" "$launcher"
place "$movola_dir/app/etc/xdg/autostart/movola.desktop" "$config_home/autostart/movola.desktop" "$launcher"
if [ -d "$movola_dir/app/share/icons" ]; then
    (cd "$movola_dir/app/share/icons" && find . -type f) | while read -r icon; do
        place "$movola_dir/app/share/icons/$icon" "$data_home/icons/${icon#./}"
    done
fi
mv -f "$manifest.tmp" "$manifest"
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data_home/applications" 2>/dev/null || true
fi

# 5. A program that was running before runs again, in the tray as at login.
if [ "$restart" = 1 ]; then
    say "starting the program again"
    cd "$HOME"
    setsid -f "$launcher" --autostart </dev/null >/dev/null 2>&1
fi
exit 0
