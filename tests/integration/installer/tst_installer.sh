#!/bin/sh
# The installer for a throwaway user: fresh install, a failed and a refused switch that leave the
# old program working, closing and restarting the running program, the start after an update,
# the uninstall, and the `cmake --install` tree. Usage:
#   tst_installer.sh <build dir> <installer file> <version+build> [desktop-file-validate]
set -eu

build=$1
installer=$2
version=$3
validate=${4:-desktop-file-validate}

work=$(mktemp -d)
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "${restarted_pid:-}" ]; then kill "$restarted_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # check <description> <command...>
    description=$1
    shift
    if "$@"; then
        echo "PASS: $description"
    else
        echo "FAIL: $description"
        failures=$((failures + 1))
    fi
}
# Polls a condition for up to <seconds>.
wait_for() { # wait_for <seconds> <command...>
    limit=$(($1 * 10))
    shift
    i=0
    while [ $i -lt "$limit" ]; do
        if "$@"; then return 0; fi
        sleep 0.1
        i=$((i + 1))
    done
    return 1
}

echo "building the installer"
cmake --build "$build" --target installer >"$work/build.log" 2>&1 || {
    cat "$work/build.log"
    exit 1
}
check "the installer is named after its release" test "$(basename "$installer")" = "Movola-Setup-$version.run"
check "the installer is executable" test -x "$installer"

export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME LOCALAPPDATA MOVOLA_UPDATE_RELAUNCH DISPLAY
export TMPDIR="$work/tmp"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$TMPDIR"
data=$HOME/.local/share
movola_dir=$data/Movola
launcher=$HOME/.local/bin/movola
lock=$movola_dir/movola.instance.lock

run_installer() {
    "$installer" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS >"$work/setup.log" 2>&1
}
lock_pid() { head -n 1 "$lock" 2>/dev/null; }
pid_alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }
running_from() { # running_from <pid> <folder>: the process's executable lives in <folder>
    case "$(readlink "/proc/$1/exe")" in "$2"/*) return 0 ;; esac
    return 1
}
program_up() { pid_alive "$(lock_pid)"; }
other_program_running() { # a live program other than <pid> holds the lock
    p=$(lock_pid)
    [ -n "$p" ] && [ "$p" != "$1" ] && pid_alive "$p"
}

# --- 1. A fresh install, nothing running.
check "fresh install succeeds" run_installer
cat "$work/setup.log"
check "the program folder is the release's" test "$(readlink "$movola_dir/app")" = "app-$version"
check "the data folder is the user's alone" test "$(stat -c %a "$movola_dir")" = 700
check "the launcher reaches the program" test "$(readlink -f "$launcher")" = "$(readlink -f "$movola_dir/app-$version/bin/movola")"
check "the menu entry is valid" "$validate" "$data/applications/movola.desktop"
check "the autostart entry is valid" "$validate" "$HOME/.config/autostart/movola.desktop"
check "the menu entry starts the launcher" grep -qx "Exec=\"$launcher\"" "$data/applications/movola.desktop"
check "the autostart entry starts it hidden" grep -qx "Exec=\"$launcher\" --autostart" "$HOME/.config/autostart/movola.desktop"
check "nothing was started" test ! -e "$lock"
rc=0
"$launcher" --close-running-instance >/dev/null 2>&1 || rc=$?
check "the installed program runs and finds no other instance" test "$rc" = 3

# The user's own data, which no install or uninstall may touch.
mkdir -p "$movola_dir/webview" "$HOME/Documents" "$HOME/.config/Movola" "$data/applications"
echo profile >"$movola_dir/webview/profile"
echo database >"$HOME/Documents/movola.db"
echo preferences >"$HOME/.config/Movola/preferences.conf"
echo "[Desktop Entry]" >"$data/applications/other.desktop"
cat >"$HOME/.prod.env" <<'ENV'
ENVIRONMENT=test
BASE_URL=http://127.0.0.1:9
OAUTH2_URL=$/oauth2/token
INIT_KINETTO_URL=$/init
ORGANIZATIONS_URL=$/organizations
DOCUMENTS_TYPES_URL=$/document-types
WEBVIEW_BASE_URL=http://127.0.0.1:9/break
OAUTH2_CLIENT_ID=client
OAUTH2_CLIENT_SECRET=secret
OAUTH2_SCOPE=scope
X_API_KEY=key
ENV

# --- 2. Setups that fail leave the old program in place.
"$installer" --noexec --target "$work/tree" >/dev/null 2>&1
rm "$work/tree/bin/movola"
check "a setup without its program fails" sh -c "! sh '$work/tree/share/movola/setup.sh' /VERYSILENT >/dev/null 2>&1"
"$installer" --noexec --target "$work/tree2" >/dev/null 2>&1
mkdir -p "$work/fakebin"
printf '#!/bin/sh\nexit 1\n' >"$work/fakebin/ln"
chmod +x "$work/fakebin/ln"
check "a setup whose switch fails fails" sh -c "! PATH='$work/fakebin':\"\$PATH\" sh '$work/tree2/share/movola/setup.sh' /VERYSILENT >/dev/null 2>&1"
check "after both, the old program is still the one installed" test "$(readlink "$movola_dir/app")" = "app-$version"
check "after both, no half-made folder is left" test "$(find "$movola_dir" -maxdepth 1 \( -name '.app-*' -o -name 'app-*' \) | wc -l)" = 1
rc=0
"$launcher" --close-running-instance >/dev/null 2>&1 || rc=$?
check "after both, the launcher still runs the program" test "$rc" = 3

# --- 3. A running program is asked to quit, waited for, and started again from the new folder.
cd "$HOME"
"$launcher" --autostart >"$work/program.log" 2>&1 &
program_pid=$!
check "the installed program starts" wait_for 30 program_up
check "setup over a running program succeeds" run_installer
program_rc=0
wait "$program_pid" || program_rc=$?
program_pid=
check "the running program ended with code 0" test "$program_rc" = 0
check "it ended because the installer asked" grep -q "El instalador pidió cerrar la aplicación" "$work/program.log"
new_folder=$movola_dir/$(readlink "$movola_dir/app")
check "the program folder was replaced" test "$new_folder" != "$movola_dir/app-$version"
check "only the new program folder is left" test "$(find "$movola_dir" -maxdepth 1 -name 'app-*' | wc -l)" = 1
check "the program runs again" wait_for 30 other_program_running ""
restarted_pid=$(lock_pid)
check "the program that runs is the new one" running_from "$restarted_pid" "$new_folder"
check "it runs hidden, as at login" grep -q -- "--autostart" "/proc/$restarted_pid/cmdline"
"$launcher" --close-running-instance >/dev/null 2>&1 || true
check "the restarted program can be closed" wait_for 30 sh -c "! kill -0 $restarted_pid 2>/dev/null"
restarted_pid=

# --- 4. Started by the program for its update, the setup starts the new program even when the
#        old one had already ended.
check "setup started by the updater succeeds" env MOVOLA_UPDATE_RELAUNCH=1 "$installer" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS
check "the new program runs after the update" wait_for 30 other_program_running ""
restarted_pid=$(lock_pid)
"$launcher" --close-running-instance >/dev/null 2>&1 || true
wait_for 30 sh -c "! kill -0 $restarted_pid 2>/dev/null" || true
restarted_pid=

# --- 5. The uninstall removes what the setup installed and nothing else.
check "uninstall succeeds" sh "$movola_dir/app/share/movola/uninstall.sh" /VERYSILENT
check "the launcher is gone" test ! -e "$launcher" -a ! -L "$launcher"
check "the menu entry is gone" test ! -e "$data/applications/movola.desktop"
check "the autostart entry is gone" test ! -e "$HOME/.config/autostart/movola.desktop"
check "the program folders are gone" test -z "$(find "$movola_dir" -maxdepth 1 -name 'app*')"
check "the browser profile stays" test -f "$movola_dir/webview/profile"
check "the database stays" test -f "$HOME/Documents/movola.db"
check "the preferences stay" test -f "$HOME/.config/Movola/preferences.conf"
check "other menu entries stay" test -f "$data/applications/other.desktop"
check "the environment file stays" test -f "$HOME/.prod.env"

# --- 6. `cmake --install` lays out the tree the installer carries.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/movola share/applications/movola.desktop etc/xdg/autostart/movola.desktop \
    share/movola/setup.sh share/movola/uninstall.sh share/movola/version; do
    check "cmake --install lays out $file" test -e "$work/prefix/$file"
done
check "the installed menu entry is valid" "$validate" "$work/prefix/share/applications/movola.desktop"
check "the installed autostart entry is valid" "$validate" "$work/prefix/etc/xdg/autostart/movola.desktop"
(cd "$work/tree2" && find . -type f | sort) >"$work/archive.list"
(cd "$work/prefix" && find . -type f | sort) >"$work/prefix.list"
check "the archive holds the same tree" cmp -s "$work/archive.list" "$work/prefix.list"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
