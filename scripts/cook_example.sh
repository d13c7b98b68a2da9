#!/usr/bin/env bash
# Installs what the build needs, builds the console cooker and cooks the
# example package cruccooker/example/wall.vgr into <build folder>/wall.vgrar.
# TEV_BUILD_DIR names the build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TEV_BUILD_DIR:-build}"
scripts/setup.sh
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target cruccooker
"$build/bin/cruccooker" cruccooker/example/wall.vgr Wall "$build/wall.vgrar"
echo "cooked $build/wall.vgrar"
