#!/usr/bin/env bash
# Runs the whole suite N times (default 5) in an already built folder while
# as many busy processes as the machine has processors run beside it, then
# prints every test that failed at least once. Not part of the suite: it
# looks for tests that pass by luck.
#
# Usage: scripts/soak.sh [N]   (TEV_BUILD_DIR picks the build folder, default
# build; TEV_CTEST_ARGS adds CTest arguments, for example "-LE e2e";
# TEV_SOAK_LANES=K spreads the programs that run alone in the suite, the
# end-to-end ones and the main window's, over K CTest runs side by side
# with the rest: harsher than the suite, and N runs of them take about 1/K
# of the time. Those labelled "timing" measure time and run last, alone
# beside the busy processes.)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TEV_BUILD_DIR:-$root/build}"
runs="${1:-5}"
jobs="${TEV_JOBS:-$(nproc)}"
lanes="${TEV_SOAK_LANES:-1}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ && "$lanes" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [N]   (N: how many times the suite runs, at least 1; TEV_SOAK_LANES at least 1)" >&2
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
soak() {
  LIBGL_ALWAYS_SOFTWARE=1 "$root/tests/support/own-display" \
    ctest --output-on-failure --timeout 900 --repeat "until-fail:$runs" "${ctest_args[@]}" "$@"
}
# Every test repeats until it fails or has passed N times; CTest names the
# failed ones at the end of its output.
logs=("$log")
if (( lanes > 1 )); then
  # The timing tests, then the tests of each lane (scripts/soak_lanes.py).
  mapfile -t lane_of < <(ctest --show-only=json-v1 "${ctest_args[@]}" | /usr/bin/python3 "$root/scripts/soak_lanes.py" "$lanes")
  timing="${lane_of[0]}"
  pids=()
  all="$timing"
  for ((k = 1; k < ${#lane_of[@]}; k++)); do
    [[ -z "${lane_of[k]}" ]] && continue
    all="${all:+$all|}${lane_of[k]}"
    logs+=("$build/soak-lane-$k.log")
    soak -R "^(${lane_of[k]})\$" > "$build/soak-lane-$k.log" 2>&1 &
    pids+=("$!")
  done
  soak --parallel "$jobs" ${all:+-E "^($all)\$"} > "$log" 2>&1
  status=$?
  for pid in "${pids[@]}"; do
    wait "$pid" || status=$?
  done
  if [[ -n "$timing" ]]; then
    logs+=("$build/soak-timing.log")
    soak -R "^($timing)\$" > "$build/soak-timing.log" 2>&1 || status=$?
  fi
else
  soak --parallel "$jobs" > "$log" 2>&1
  status=$?
fi
stop_load
trap - EXIT

echo "soak: the suite $runs times beside $(nproc) busy processes in $(( $(date +%s) - started )) s (output: ${logs[*]})"
failed=""
for file in "${logs[@]}"; do
  grep -E '^[0-9]+% tests passed' "$file"
  failed+="$(sed -n '/^The following tests FAILED:/,$p' "$file" | grep -E '^[[:space:]]+[0-9]+ - ')"$'\n'
done
if [[ -n "${failed//$'\n'/}" ]]; then
  echo "tests that failed at least once:"
  grep -v '^$' <<< "$failed"
  exit 1
fi
if (( status != 0 )); then
  echo "soak: ctest failed (exit $status) without naming a test; see $log" >&2
  exit "$status"
fi
echo "no test failed"
