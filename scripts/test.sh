#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test inside a private test
# session. Exits non-zero when anything fails. Extra arguments go to ctest (e.g. -L unit, -R tst_env).
# --sanitize (or MOVOLA_SANITIZE=1) builds into build/asan with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the unit and integration tests there.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

sanitize="${MOVOLA_SANITIZE:-0}"
ctest_args=()
for arg in "$@"; do
  if [ "$arg" = "--sanitize" ]; then sanitize=1; else ctest_args+=("$arg"); fi
done
set -- "${ctest_args[@]}"

bash scripts/install-deps.sh

build_dir="${MOVOLA_BUILD_DIR:-$root/build/test}"
sanitize_options=()
if [ "$sanitize" = "1" ]; then
  build_dir="${MOVOLA_BUILD_DIR:-$root/build/asan}"
  sanitize_options=(-DMOVOLA_SANITIZE=ON)
  # The widgets tests run a display, a web engine and their helpers: only the layers below them.
  if [ $# -eq 0 ]; then set -- -L 'unit|integration'; fi
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  # Leaks inside the system's libraries that the program cannot free are listed there, each with why.
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0}"
fi
jobs="${MOVOLA_JOBS:-$(nproc)}"
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so that another clone of the tree reuses the cache.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVOLA_WERROR="$werror" "${launcher[@]}" \
  "${sanitize_options[@]}"
build_target=()
# Under the sanitizers only what the unit and integration tests run is built.
if [ "$sanitize" = "1" ]; then build_target=(--target movola_sanitized_tests); fi
cmake --build "$build_dir" -j "$jobs" "${build_target[@]}"

cd "$build_dir"
scripts_dir="$root/scripts"
"$scripts_dir/with-test-session.sh" ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
