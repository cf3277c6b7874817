#!/usr/bin/env bash
# Runs a command inside a private desktop session for tests:
#   - Xvfb on a free display,
#   - a private D-Bus session bus (dbus-run-session),
#   - gnome-keyring's secret service, unlocked with a throwaway password,
#   - trayer as the system tray host,
#   - the accessibility (AT-SPI) bus, so that tests can find and press widgets from outside,
#   - private HOME and XDG folders, so tests never touch the user's own files,
#   - a local time zone in which the session starts at noon (TZ; MOVOLA_TEST_TZ overrides it),
#   - QTWEBENGINE_DISABLE_SANDBOX=1 when run as root.
# It ends exactly the processes it started, by PID. Usage: with-test-session.sh COMMAND [ARGS...]
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

if [ -z "${MOVOLA_TEST_SESSION_BUS:-}" ]; then
  export MOVOLA_TEST_SESSION_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

session_dir=$(mktemp -d "${TMPDIR:-/tmp}/movola-session.XXXXXX")
chmod 700 "$session_dir"
pids=()

cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$session_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$session_dir/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$session_dir/runtime"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset LOCALAPPDATA

if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# Tests with real clocks need breaks still to come today (a login builds today's agenda, a break
# fires minutes later): near midnight there are none. The session's local time is mid-day, in the
# fixed-offset zone that puts the UTC hour of the start at noon, so that no run straddles midnight.
# MOVOLA_TEST_TZ names another zone; a test that sets TZ itself keeps its own.
utc_hour=$((10#$(date -u +%H)))
offset=$((12 - utc_hour))
if [ "$offset" -ge 0 ]; then noon_zone="Etc/GMT-$offset"; else noon_zone="Etc/GMT+$((-offset))"; fi
export TZ="${MOVOLA_TEST_TZ:-$noon_zone}"

# Xvfb picks a free display itself and writes its number to the given descriptor.
display_file="$session_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >"$session_dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
if [ ! -s "$display_file" ]; then
  echo "with-test-session: Xvfb did not start" >&2
  cat "$session_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"

# The secret service, unlocked with a password nobody keeps.
password=$(head -c 24 /dev/urandom | base64)
printf '%s' "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$session_dir/keyring.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.05
done

# The accessibility bus: programs publish their widgets on it, tests read and press them there.
bus_has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
if ! bus_has_owner org.a11y.Bus; then
  for launcher in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
    if [ -x "$launcher" ]; then
      "$launcher" --launch-immediately >"$session_dir/a11y.log" 2>&1 &
      pids+=($!)
      for _ in $(seq 1 100); do
        bus_has_owner org.a11y.Bus && break
        sleep 0.05
      done
      break
    fi
  done
fi

trayer --edge top --align right --widthtype pixel --width 120 --height 32 --SetDockType true \
  --transparent false >"$session_dir/trayer.log" 2>&1 &
pids+=($!)

set +e
"$@"
status=$?
set -e
exit $status
