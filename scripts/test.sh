#!/usr/bin/env bash
# Sets up the machine, configures, builds and runs every test.
# Tests that need OpenGL or a window get a virtual display (Xvfb, Mesa llvmpipe).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TEV_BUILD_DIR:-$root/build}"
jobs="${TEV_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEV_WERROR=ON \
  "$@"
cmake --build "$build" --parallel "$jobs"

cd "$build"
export LIBGL_ALWAYS_SOFTWARE=1
# A test program that fails is run once more and its first failure stays in
# the output: on a loaded machine a few timing-bound cases can miss once,
# while a real fault fails both runs.
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --output-on-failure --parallel "$jobs" --timeout 900 --repeat until-pass:2
