#!/usr/bin/env bash
# Builds the player and starts it; arguments are passed on (music files to play).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
if [ -x build/app/quillet ]; then
  exec build/app/quillet "$@"
fi
echo "The player window is not built yet; the render tool is build/atari/quillet-render."
