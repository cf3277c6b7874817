#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test inside a private test
# session. Exits non-zero when anything fails. Extra arguments go to ctest (e.g. -L unit, -R tst_env).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

build_dir="${MOVOLA_BUILD_DIR:-$root/build/test}"
jobs="${MOVOLA_JOBS:-$(nproc)}"
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so that another clone of the tree reuses the cache.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOVOLA_WERROR="$werror" "${launcher[@]}"
cmake --build "$build_dir" -j "$jobs"

cd "$build_dir"
scripts_dir="$root/scripts"
"$scripts_dir/with-test-session.sh" ctest --output-on-failure --no-tests=error -j "$jobs" "$@"
