#!/usr/bin/env bash
# Fuzzes the readers of outside input: scripts/fuzz.sh [seconds-per-target] [target...]
# Builds the libFuzzer targets of fuzz/ with clang into build/fuzz, runs each target in turn for
# the given time (default 60 s; all targets when none is named) from its seed corpus, and prints
# per target the executions and the findings (crash, leak, timeout and out-of-memory inputs, kept in
# build/fuzz/findings/<target>/). Exits non-zero when any target has a finding.
# A finding, once fixed, goes to tests/regression/<target>/, where the unit tests replay it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [seconds-per-target] [target...]" >&2
  exit 2
fi
shift || true

all_targets=()
for dir in fuzz/corpus/*/; do all_targets+=("$(basename "$dir")"); done
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${all_targets[@]}"); fi
for target in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$target" ]; then
    echo "fuzz: unknown target '$target' (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

# The fuzzer runtime is not needed by the normal build, so it is installed here, the way
# install-deps.sh installs the rest.
bash scripts/install-deps.sh
missing=()
for p in clang libclang-rt-14-dev; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "fuzz: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build_dir="$root/build/fuzz"
jobs="${MOVOLA_JOBS:-$(nproc)}"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMOVOLA_FUZZ=ON -DMOVOLA_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
build_targets=()
for target in "${targets[@]}"; do build_targets+=("fuzz_$target"); done
cmake --build "$build_dir" -j "$jobs" --target "${build_targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

summary=()
failed=0
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target"
  findings="$build_dir/findings/$target"
  log="$build_dir/logs/$target.log"
  mkdir -p "$work" "$(dirname "$log")"
  rm -rf "$findings" && mkdir -p "$findings"
  echo "fuzz: $target for ${seconds} s (log: $log)"
  # New inputs go to the work corpus (first folder); the seeds of the source tree stay as they are.
  # Standard output is closed: the readers print their diagnostic lines there.
  status=0
  "$build_dir/fuzz/fuzz_$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1 || status=$?
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  count=$(printf '%s' "$found" | grep -c . || true)
  if [ "$status" -ne 0 ] && [ "$count" -eq 0 ]; then
    # The fuzzer ended badly without writing an input (e.g. it could not start): a finding too.
    count=1
    found="(fuzzer exit status $status, see $log)"
  fi
  line=$(printf '%-20s executions: %-12s findings: %s' "$target" "${executions:-?}" "$count")
  summary+=("$line")
  if [ "$count" -ne 0 ]; then
    failed=1
    printf '%s\n' "$found" | sed 's/^/  finding: /'
    grep -m 3 -E '^==[0-9]+==ERROR|runtime error|Out of memory|Timeout|ABORTING' "$log" | sed 's/^/  /' || true
  fi
done

echo
echo "fuzz: ${seconds} s per target"
printf '%s\n' "${summary[@]}"
exit "$failed"
