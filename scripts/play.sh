#!/usr/bin/env bash
# Builds the player and starts it; arguments are passed on (music files to play,
# relative to the directory the script is called from).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j"$(nproc)" --target quillet
exec "$root/build/app/quillet" "$@"
