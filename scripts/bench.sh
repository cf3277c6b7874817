#!/usr/bin/env bash
# Builds every benchmark (targets named bench_*) and runs each inside the private test session,
# printing its figures. Exits non-zero when a benchmark fails its own checks.
# Extra arguments go to every benchmark.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

build_dir="${MOVOLA_BUILD_DIR:-$root/build/bench}"
jobs="${MOVOLA_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
mapfile -t targets < <(cmake --build "$build_dir" --target help | sed -n 's/^\(bench_[A-Za-z0-9_]*\):.*/\1/p' |
  grep -vE '_autogen|_timestamp_deps' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
  echo "bench: no benchmarks configured" >&2
  exit 1
fi
cmake --build "$build_dir" -j "$jobs" --target "${targets[@]}"

export MOVOLA_SOURCE_DIR="$root" MOVOLA_BINARY_DIR="$build_dir"
status=0
for target in "${targets[@]}"; do
  executable=$(find "$build_dir/bench" -type f -executable -name "$target" | head -n 1)
  if [ -z "$executable" ]; then
    echo "bench: $target was not built" >&2
    status=1
    continue
  fi
  echo "== $target"
  if ! "$root/scripts/with-test-session.sh" "$executable" "$@"; then
    status=1
  fi
done
exit $status
