#!/usr/bin/env bash
# Random but meaningful use of the real program (tests/e2e/ui_fuzz.py), one
# run per seed, side by side, each on a display and a home of its own.
#
#   scripts/ui_fuzz.sh [-b BUILD_DIR] [-m MINUTES] [-o OUT_DIR] [SEED ...]
#
# BUILD_DIR is the build folder whose program runs (build by default; a
# build configured with -DTEV_SANITIZE=address runs with the tests' leak
# checks and suppressions). Three seeds (1 2 3) for 10 minutes unless told.
# Every run's actions, program logs and last screenshot are in
# OUT_DIR/seed-SEED (OUT_DIR is BUILD_DIR/ui-fuzz unless told; an earlier run's
# files there move to OUT_DIR/seed-SEED/earlier-N); a finding
# prints the line that replays it:
#   tests/e2e/ui_fuzz.py --program PROGRAM --artefacts DIR --seed S --actions K
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
minutes=10
out=""
while getopts "b:m:o:" option; do
  case "$option" in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    m) minutes="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) echo "usage: $0 [-b BUILD_DIR] [-m MINUTES] [-o OUT_DIR] [SEED ...]" >&2; exit 2 ;;
  esac
done
out="${out:-$build/ui-fuzz}"
shift $((OPTIND - 1))
seeds=("$@")
(( ${#seeds[@]} )) || seeds=(1 2 3)

program="$build/bin/sorbexcrucivel"
[[ -x "$program" ]] || { echo "no program at $program: build the sorbexcrucivel target first" >&2; exit 2; }
memory=()
if grep -q '^TEV_SANITIZE:STRING=address$' "$build/CMakeCache.txt" 2>/dev/null; then
  export ASAN_OPTIONS="detect_leaks=1"
  export LSAN_OPTIONS="suppressions=$root/tests/asan/lsan-system.supp"
  # The sanitizer's shadow and quarantine take about as much again.
  memory=(--memory-bound 6000)
fi
export LIBGL_ALWAYS_SOFTWARE=1 PYTHONDONTWRITEBYTECODE=1

pids=()
for seed in "${seeds[@]}"; do
  artefacts="$out/seed-$seed"
  mkdir -p "$artefacts"
  # An earlier run's files stay, in a folder of their own.
  if find "$artefacts" -mindepth 1 -maxdepth 1 ! -name 'earlier-*' | grep -q .; then
    n=1
    while [[ -e "$artefacts/earlier-$n" ]]; do n=$((n + 1)); done
    mkdir "$artefacts/earlier-$n"
    find "$artefacts" -mindepth 1 -maxdepth 1 ! -name 'earlier-*' -exec mv -t "$artefacts/earlier-$n" {} +
  fi
  /usr/bin/python3 "$root/tests/e2e/ui_fuzz.py" --program "$program" --artefacts "$artefacts" \
    --seed "$seed" --minutes "$minutes" --go-on "${memory[@]}" > "$artefacts/output.txt" 2>&1 &
  pids+=($!)
done

status=0
for index in "${!seeds[@]}"; do
  seed="${seeds[$index]}"
  if wait "${pids[$index]}"; then result="no finding"; else result="FINDING"; status=1; fi
  actions=$(grep -c ' action [0-9]*: [a-z0-9_]* {' "$out/seed-$seed/actions.log" || true)
  echo "seed $seed: $actions actions, $result ($out/seed-$seed)"
  grep -o 'actions in .*' "$out/seed-$seed/output.txt" | head -1 || true
  grep -o 'not reached: .*\|every listed control reached' "$out/seed-$seed/output.txt" | head -1 || true
  [[ "$result" == "no finding" ]] || sed -n '1,12p' "$out/seed-$seed/output.txt"
done
exit "$status"
