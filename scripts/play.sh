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
# Until the window exists: render each named file through the player's engine to a WAV file.
echo "The player window is not built yet; rendering with build/atari/quillet-render instead."
for f in "$@"; do
  out="build/$(basename "${f%.*}").wav"
  build/atari/quillet-render --seconds 180 "$f" "$out" && echo "wrote $out"
done
