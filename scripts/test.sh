#!/usr/bin/env bash
# Builds everything and runs every test: a Release build, then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
#
# Both stages always run: a failure in the first does not hide the result of the
# second. The exit status is non-zero when either stage failed.
#
# Shared test data: ../shared beside the source tree, or the directory named by
# the environment variable QUILLET_SHARED_DIR.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
shared=()
if [ -n "${QUILLET_SHARED_DIR:-}" ]; then
  shared=(-DQUILLET_SHARED_DIR="$QUILLET_SHARED_DIR")
fi

# stage NAME BUILD-DIR CTEST-ARGS... -- CMAKE-ARGS...: configures, builds and tests; 0 when all passed.
stage() {
  local name=$1 dir=$2
  shift 2
  local ctest_args=()
  while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name: configure, build, test ($dir)"
  cmake -S . -B "$dir" "${shared[@]}" "$@" || return 1
  cmake --build "$dir" -j"$jobs" || return 1
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${ctest_args[@]}" || return 1
}

release=0
stage "Release" build -- -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=ON -DQUILLET_BUILD_BENCH=ON || release=1

sanitize=0
stage "Sanitizers" build-asan -LE slow -- \
  -DCMAKE_BUILD_TYPE=Debug -DQUILLET_SANITIZE=ON -DQUILLET_BUILD_TESTS=ON -DQUILLET_BUILD_BENCH=OFF -DQUILLET_BUILD_APP=OFF || sanitize=1

result() { [ "$1" -eq 0 ] && echo passed || echo FAILED; }
echo "=== Release build and tests: $(result $release)"
echo "=== Sanitizer build and tests: $(result $sanitize)"
[ $release -eq 0 ] && [ $sanitize -eq 0 ]
