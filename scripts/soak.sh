#!/usr/bin/env bash
# Runs the whole suite N times (default 5) in an already built folder while
# as many busy processes as the machine has processors run beside it, then
# prints every test that failed at least once. Not part of the suite: it
# looks for tests that pass by luck.
#
# Usage: scripts/soak.sh [N]   (TEV_BUILD_DIR picks the build folder, default
# build; TEV_CTEST_ARGS adds CTest arguments, for example "-LE e2e")
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TEV_BUILD_DIR:-$root/build}"
runs="${1:-5}"
jobs="${TEV_JOBS:-$(nproc)}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [N]   (N: how many times the suite runs, at least 1)" >&2
  exit 2
fi
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "soak: $build holds no configured build (run scripts/test.sh first)" >&2
  exit 2
fi

load=()
stop_load() {
  local pid
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null; done
  wait "${load[@]}" 2>/dev/null
}
trap stop_load EXIT
for ((i = 0; i < $(nproc); i++)); do
  ( while :; do :; done ) &
  load+=("$!")
done

log="$build/soak.log"
started=$(date +%s)
cd "$build"
read -r -a ctest_args <<< "${TEV_CTEST_ARGS:-}"
# Every test repeats until it fails or has passed N times; CTest names the
# failed ones at the end of its output.
LIBGL_ALWAYS_SOFTWARE=1 "$root/tests/support/own-display" \
  ctest --output-on-failure --parallel "$jobs" --timeout 900 --repeat "until-fail:$runs" \
  "${ctest_args[@]}" > "$log" 2>&1
status=$?
stop_load
trap - EXIT

echo "soak: the suite $runs times beside $(nproc) busy processes in $(( $(date +%s) - started )) s (output: $log)"
grep -E '^[0-9]+% tests passed' "$log"
failed=$(sed -n '/^The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ')
if [[ -n "$failed" ]]; then
  echo "tests that failed at least once:"
  echo "$failed"
  exit 1
fi
if (( status != 0 )); then
  echo "soak: ctest failed (exit $status) without naming a test; see $log" >&2
  exit "$status"
fi
echo "no test failed"
