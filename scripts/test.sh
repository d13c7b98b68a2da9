#!/usr/bin/env bash
# Sets up the machine, configures, builds and runs every test.
# Tests that need OpenGL or a window get a virtual display (Xvfb, Mesa llvmpipe).
# Arguments go to CMake's configure step. TEV_CTEST_ARGS holds extra CTest
# arguments (for example "-LE e2e" to leave a label out), TEV_BUILD_TARGETS
# the targets to build instead of everything. TEV_JOBS sets how many jobs
# build and test (default: one per processor), TEV_TEST_JOBS the tests'
# alone. TEV_STEPS=build only configures and builds, TEV_STEPS=test only runs
# the tests of a folder already built (default: both).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TEV_BUILD_DIR:-$root/build}"
jobs="${TEV_JOBS:-$(nproc)}"
test_jobs="${TEV_TEST_JOBS:-$jobs}"
steps="${TEV_STEPS:-build test}"

if [[ "$steps" == *build* ]]; then
  bash "$root/scripts/setup.sh"

  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTEV_WERROR=ON \
    "$@"
  read -r -a targets <<< "${TEV_BUILD_TARGETS:-}"
  if (( ${#targets[@]} )); then
    cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
  else
    cmake --build "$build" --parallel "$jobs"
  fi
fi
[[ "$steps" == *test* ]] || exit 0

cd "$build"
export LIBGL_ALWAYS_SOFTWARE=1
read -r -a ctest_args <<< "${TEV_CTEST_ARGS:-}"
# Every test program runs once: one that fails fails the suite. The display
# is a virtual one of the suite's own, whose number Xvfb picks itself, so
# that suites run side by side (CI's two builds) never race for one.
"$root/tests/support/own-display" \
  ctest --output-on-failure --parallel "$test_jobs" --timeout 900 "${ctest_args[@]}"
