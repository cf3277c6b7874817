#!/usr/bin/env bash
# Runs Movola against the local platform simulator, with no network needed:
#   1. installs what is missing (scripts/install-deps.sh) and builds into build/demo,
#   2. starts movola-platform-sim on a free port of 127.0.0.1,
#   3. writes demo/.prod.env pointing at it and starts movola in demo/ (the working directory is
#      the first place movola looks for .prod.env),
#   4. prints the demo login: movola opens on its splash screen, moves to the login screen, and the
#      printed login (CC 1020304050, Movola Demo S.A.S.) logs in; the simulator stops when movola ends.
# Extra arguments go to movola (e.g. --minimized).
#
# Without a display (no DISPLAY or WAYLAND_DISPLAY) it runs the demo journey instead, in a private
# virtual session (scripts/with-test-session.sh): the first start, the login of the demo person,
# the tray menu, a break with its page (postponed, its sound switched off), the logout and "Salir",
# driven from outside as a person would. A screenshot of each step goes to <demo folder>/screenshots;
# their paths are printed.
#
# Settings (environment):
#   MOVOLA_DEMO_SECONDS     stop movola after this many seconds (tests use a short lifetime)
#   MOVOLA_DEMO_DIR         folder for .prod.env and the simulator's log (default: demo/)
#   MOVOLA_DEMO_BUILD_DIR   build folder (default: build/demo)
#   MOVOLA_DEMO_SKIP_BUILD  1: use the build folder as it is (no install, no build)
#   MOVOLA_DEMO_PORT        port of the simulator (default: a free one)
#   MOVOLA_DEMO_SIM_ARGS    extra arguments for the simulator (e.g. "--interval 2 --scenario update-newer")
#   MOVOLA_JOBS             parallel build jobs (default: the number of processors)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="${MOVOLA_DEMO_BUILD_DIR:-$root/build/demo}"
demo_dir="${MOVOLA_DEMO_DIR:-$root/demo}"
seconds="${MOVOLA_DEMO_SECONDS:-}"

if [ -n "$seconds" ] && ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "demo: MOVOLA_DEMO_SECONDS must be a whole number of seconds" >&2
  exit 2
fi

if [ "${MOVOLA_DEMO_SKIP_BUILD:-0}" != "1" ]; then
  bash "$root/scripts/install-deps.sh"
  launcher=()
  if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVOLA_BUILD_TESTS=OFF "${launcher[@]}"
  cmake --build "$build_dir" -j "${MOVOLA_JOBS:-$(nproc)}"
fi

sim="$build_dir/tools/platform-sim/movola-platform-sim"
app="$build_dir/src/app/movola"
for binary in "$sim" "$app"; do
  if [ ! -x "$binary" ]; then
    echo "demo: $binary is missing; build first (or unset MOVOLA_DEMO_SKIP_BUILD)" >&2
    exit 1
  fi
done

mkdir -p "$demo_dir"
chmod 700 "$demo_dir"
demo_dir=$(cd "$demo_dir" && pwd)

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shots="$demo_dir/screenshots"
  rm -rf "$shots"
  mkdir -p "$shots"
  python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  echo "demo: no display; the demo journey runs in a private virtual session (a few minutes)"
  echo "demo: screenshots of each step go to $shots"
  status=0
  MOVOLA_BINARY_DIR="$build_dir" PYTHONPATH="$root/tests/e2e:$root/tests/e2e/journey" \
    "$root/scripts/with-test-session.sh" "$python" -B "$root/tests/e2e/journey/run_journey.py" "$shots" ||
    status=$?
  echo "demo: journey ended (exit code $status)"
  exit "$status"
fi
sim_out="$demo_dir/platform-sim.out"
sim_log="$demo_dir/platform-sim.log"
env_file="$demo_dir/.prod.env"

sim_pid=""
# shellcheck disable=SC2317 # called by the EXIT trap
stop_simulator() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    echo "demo: platform simulator stopped"
  fi
  sim_pid=""
  # Its output holds the client secret and the API keys.
  rm -f "$sim_out"
}
trap stop_simulator EXIT
trap 'exit 130' INT TERM

# shellcheck disable=SC2086 # MOVOLA_DEMO_SIM_ARGS is a list of arguments
(umask 077 && exec "$sim" --port "${MOVOLA_DEMO_PORT:-0}" --print-env --verbose ${MOVOLA_DEMO_SIM_ARGS:-} \
  >"$sim_out" 2>"$sim_log") &
sim_pid=$!

# The simulator prints its address, then the .prod.env lines, DD_INTAKE_URL last.
for _ in $(seq 1 200); do
  if grep -q '^DD_INTAKE_URL=' "$sim_out" 2>/dev/null; then break; fi
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.05
done
if ! grep -q '^DD_INTAKE_URL=' "$sim_out" 2>/dev/null; then
  echo "demo: the platform simulator did not start:" >&2
  cat "$sim_log" >&2 || true
  exit 1
fi
base_url=$(head -n 1 "$sim_out")

(
  umask 077
  {
    echo "# Written by scripts/demo.sh: points movola at the platform simulator on $base_url"
    tail -n +2 "$sim_out"
  } >"$env_file"
)

cat <<EOF
Movola demo
  Platform simulator: $base_url (pid $sim_pid, log: $sim_log)
  Configuration:      $env_file
  movola opens on its splash screen, then on the login screen. Log in with:
    Document type:    CC (Cédula de ciudadanía)
    Document number:  1020304050
    Organisation:     Movola Demo S.A.S. (900123456)
  After the login the window goes to the tray; the first break comes within a few minutes.
  Close movola from its tray menu ("Salir") to end.
EOF

status=0
cd "$demo_dir"
if [ -n "$seconds" ]; then
  echo "demo: movola stops after $seconds s (MOVOLA_DEMO_SECONDS)"
  timeout --kill-after=10 "$seconds" "$app" "$@" || status=$?
  # 124: ended by the time limit, which is what was asked for.
  if [ "$status" -eq 124 ]; then status=0; fi
else
  "$app" "$@" || status=$?
fi
echo "demo: movola ended (exit code $status)"
exit "$status"
