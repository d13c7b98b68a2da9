#!/usr/bin/env bash
# Sets up the machine, configures and builds, then starts the desktop program.
# Arguments are handed to the program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TEV_BUILD_DIR:-$root/build}"
jobs="${TEV_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEV_WERROR=ON
cmake --build "$build" --parallel "$jobs"

exec "$build/bin/sorbexcrucivel" "$@"
