#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang and runs each for the given
# minutes: scripts/fuzz.sh [minutes] [target...] (default 10 minutes, every
# target of fuzz/targets.cmake).
#
# Each target starts from its seed corpus (fuzz/corpus/<target>/, the fixtures
# and fixture folders named in fuzz/corpus/<target>.refs) and its regression inputs, with its
# dictionary when it has one. What a run learns stays in the work folder:
#   <work>/<target>/corpus/    inputs that reached new coverage, kept for the next run
#   <work>/<target>/findings/  crash-*, leak-*, timeout-*, oom-* inputs
#   <work>/<target>/run.log    libFuzzer's output
# and at the end a table gives per target the executions, the coverage
# (cov: edges, ft: features) and the number of findings. A finding is fixed in
# the reader and its input copied into fuzz/regressions/<target>/, which the
# normal test build replays (tests/fuzz).
#
# Environment: TEV_FUZZ_BUILD_DIR (default build-fuzz), TEV_FUZZ_WORK (default
# <build>/fuzz-work), TEV_FUZZ_PARALLEL fuzzer processes at once (default 6,
# one core each), TEV_JOBS build jobs (default 6), TEV_FUZZ_ARGS extra
# libFuzzer arguments, TEV_FUZZ_NO_BUILD=1 to run the programs as built.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TEV_FUZZ_BUILD_DIR:-$root/build-fuzz}"
work="${TEV_FUZZ_WORK:-$build/fuzz-work}"
parallel="${TEV_FUZZ_PARALLEL:-6}"
jobs="${TEV_JOBS:-6}"
read -r -a extra_args <<< "${TEV_FUZZ_ARGS:-}"

minutes=10
if [[ $# -gt 0 && "$1" =~ ^[0-9]+$ ]]; then
  minutes="$1"
  shift
fi
targets=("$@")
if (( ${#targets[@]} == 0 )); then
  # The names between "set(TEV_FUZZ_TARGETS" and its closing parenthesis.
  mapfile -t targets < <(sed -n '/^set(TEV_FUZZ_TARGETS/,/^)/{/^ *[a-z0-9_]\+ *$/p}' "$root/fuzz/targets.cmake" | tr -d ' ')
fi
for target in "${targets[@]}"; do
  if [[ ! -f "$root/fuzz/${target}_fuzz.cpp" ]]; then
    echo "fuzz: no target $target (fuzz/${target}_fuzz.cpp)" >&2
    exit 2
  fi
done

if [[ ! -f "$build/build.ninja" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DTEV_FUZZ=ON -DTEV_WERROR=ON -DTEV_BUILD_TESTS=OFF -DTEV_BUILD_BENCHMARKS=OFF
fi
programs=()
for target in "${targets[@]}"; do programs+=("${target}_fuzz"); done
# TEV_FUZZ_NO_BUILD=1 runs the programs as they are (while a build of other
# targets runs in the same folder).
if [[ -z "${TEV_FUZZ_NO_BUILD:-}" ]]; then
  ninja -C "$build" -j "$jobs" "${programs[@]}"
fi

# Leaks of the system's own libraries are not findings; undefined behaviour
# and leaks of ours are. An allocation the machine cannot give fails as it does
# in the program (the readers refuse the file) instead of ending the run: what
# a small input makes the process take is judged by -rss_limit_mb and
# libFuzzer's limit on one allocation, both at 2 GB.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:symbolize=1:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/asan/lsan-system.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen
# The readers' warnings about damaged input would fill the log.
export QT_LOGGING_RULES="*.debug=false;*.info=false;*.warning=false"

run_one() {
  local target="$1"
  local dir="$work/$target"
  mkdir -p "$dir/corpus" "$dir/findings"
  # The referenced fixtures (a file, or every file under a folder) join the
  # work corpus once; libFuzzer reads the seed and regression folders itself
  # and writes new inputs to the first.
  if [[ -f "$root/fuzz/corpus/$target.refs" ]]; then
    grep -v '^\s*\(#\|$\)' "$root/fuzz/corpus/$target.refs" | while read -r ref; do
      if [[ -f "$root/$ref" ]]; then
        cp -n "$root/$ref" "$dir/corpus/ref-$(basename "$ref")"
      elif [[ -d "$root/$ref" ]]; then
        find "$root/$ref" -type f | while read -r file; do
          cp -n "$file" "$dir/corpus/ref-$(basename "$(dirname "$file")")-$(basename "$file")"
        done
      fi
    done
  fi
  local args=(-max_total_time=$((minutes * 60)) -rss_limit_mb=2048 -timeout=120 -print_final_stats=1
              -artifact_prefix="$dir/findings/")
  [[ -f "$root/fuzz/dict/$target.dict" ]] && args+=(-dict="$root/fuzz/dict/$target.dict")
  local folders=("$dir/corpus" "$root/fuzz/corpus/$target")
  [[ -d "$root/fuzz/regressions/$target" ]] && folders+=("$root/fuzz/regressions/$target")
  # A finding ends libFuzzer's run; the next run starts where it stopped, so
  # the target keeps fuzzing for its whole time and collects every finding.
  local deadline=$((SECONDS + minutes * 60))
  : > "$dir/run.log"
  while (( SECONDS < deadline )); do
    local started=$SECONDS
    args[0]=-max_total_time=$((deadline - SECONDS))
    (cd "$dir" && "$build/fuzz/${target}_fuzz" "${args[@]}" "${extra_args[@]}" "${folders[@]}") >> "$dir/run.log" 2>&1 || true
    # An input of the corpus itself that fails fails every run at once.
    if (( SECONDS - started < 10 && SECONDS < deadline )); then
      echo "fuzz: $target stops: its run failed within seconds of the start" >> "$dir/run.log"
      break
    fi
  done
}

echo "fuzz: ${#targets[@]} target(s), $minutes minute(s) each, $parallel at a time; work folder $work"
running=0
for target in "${targets[@]}"; do
  run_one "$target" &
  running=$((running + 1))
  if (( running >= parallel )); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

printf '\n%-18s %14s %8s %8s %9s  %s\n' target executions cov ft findings "findings folder"
for target in "${targets[@]}"; do
  dir="$work/$target"
  # Executions summed over the runs; coverage from the last status line.
  # (A target whose log holds no such line yet still gets its row.)
  execs=$( (grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/run.log" || true) | awk '{s += $2} END {print s + 0}')
  status=$( (grep -E '^#[0-9]+' "$dir/run.log" || true) | (grep -o 'cov: [0-9]* ft: [0-9]*' || true) | tail -n 1)
  cov=$(awk '{print $2}' <<< "${status:-cov: - ft: -}")
  ft=$(awk '{print $4}' <<< "${status:-cov: - ft: -}")
  found=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-18s %14s %8s %8s %9s  %s\n' "$target" "$execs" "$cov" "$ft" "$found" "$dir/findings"
done
