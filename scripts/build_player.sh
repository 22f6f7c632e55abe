#!/usr/bin/env bash
# Configures a Release build and builds the player in it (build/ by default):
#   bash scripts/build_player.sh [build-dir]
# Without the shared test data (../shared or $QUILLET_SHARED_DIR) the tests and
# benchmarks cannot be configured: the player is then built alone, and the
# script says so.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
bash "$root/scripts/deps.sh"
args=(-S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release)
if [ -n "${QUILLET_SHARED_DIR:-}" ]; then
  args+=(-DQUILLET_SHARED_DIR="$QUILLET_SHARED_DIR")
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake "${args[@]}" 2>&1 | tee "$log"; then
  grep -q "Shared test data missing" "$log" || exit 1
  echo "build_player.sh: building the player alone, without the tests and benchmarks" >&2
  cmake "${args[@]}" -DQUILLET_BUILD_TESTS=OFF -DQUILLET_BUILD_BENCH=OFF
fi
cmake --build "$build" -j"$(nproc)" --target quillet
