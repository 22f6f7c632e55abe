#!/usr/bin/env bash
# Builds the player and starts it; arguments are passed on (music files to play).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target quillet
exec build/app/quillet "$@"
