#!/usr/bin/env bash
# The scripts of scripts/ as a user meets them, each case on its own:
#   scripts_test.sh <source tree> <case>
#   test-stages      scripts/test.sh runs the sanitizer stage whatever the Release stage
#                    gave, and fails when either failed (cmake and ctest are stand-ins)
#   play-no-display  scripts/play.sh without a display says what to do, before building
#   screenshot-no-window
#                    scripts/screenshot.sh with a player that never shows a window ends
#                    with a message (needs xvfb-run, xwininfo, import; skipped without)
# Exit status 77: skipped.
set -uo pipefail
root=$1
case=$2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

# Stand-ins for cmake, ctest and dpkg-query: each call is logged as one line in
# $work/log; a configure, build or test of a directory named in $FAIL fails.
fakes() {
  mkdir -p "$work/bin"
  cat > "$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "cmake $*" >> "$LOG"
prev=""
for a in "$@"; do
  case "$prev" in -B|--build) for f in $FAIL; do [ "$a" = "$f" ] && exit 1; done ;; esac
  prev=$a
done
exit 0
FAKE
  cat > "$work/bin/ctest" <<'FAKE'
#!/usr/bin/env bash
echo "ctest $*" >> "$LOG"
prev=""
for a in "$@"; do
  [ "$prev" = "--test-dir" ] && for f in $FAIL; do [ "test:$a" = "$f" ] && exit 8; done
  prev=$a
done
exit 0
FAKE
  printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/bin/dpkg-query"
  chmod +x "$work/bin/"*
}

case $case in
test-stages)
  fakes
  # FAIL: what fails ("build" fails the configure or build of build/, "test:build" its tests).
  run() {
    rm -f "$work/log"
    LOG="$work/log" FAIL="$1" PATH="$work/bin:$PATH" bash "$root/scripts/test.sh" > "$work/out" 2>&1
  }
  has() { grep -q -- "$1" "$work/log"; }
  for failing in "" "build" "test:build" "build-asan" "test:build-asan" "build test:build-asan"; do
    run "$failing"; rc=$?
    what="${failing:-nothing}"
    if [ -z "$failing" ]; then
      [ $rc -eq 0 ] || fail "$what fails: status $rc"
    else
      [ $rc -ne 0 ] || fail "$what fails: status 0"
    fi
    has "^cmake -S . -B build-asan .*-DQUILLET_SANITIZE=ON" || fail "$what fails: the sanitizer build was not configured"
    case " $failing " in
      *" build-asan "*) ! has "^ctest --test-dir build-asan" || fail "$what fails: tests ran without their build" ;;
      *) has "^ctest --test-dir build-asan .*-LE slow" || fail "$what fails: the sanitizer tests did not run" ;;
    esac
    case " $failing " in
      *" build "*) ! has "^ctest --test-dir build " || fail "$what fails: tests ran without their build" ;;
      *) has "^ctest --test-dir build " || fail "$what fails: the Release tests did not run" ;;
    esac
  done
  # The shared folder named in the environment reaches both configurations.
  rm -f "$work/log"
  LOG="$work/log" FAIL="" QUILLET_SHARED_DIR=/data/shared PATH="$work/bin:$PATH" \
    bash "$root/scripts/test.sh" > "$work/out" 2>&1
  [ "$(grep -c -- "^cmake -S . -B .*-DQUILLET_SHARED_DIR=/data/shared" "$work/log")" -eq 2 ] ||
    fail "QUILLET_SHARED_DIR not passed on: $(cat "$work/log")"
  ;;

play-no-display)
  fakes
  LOG="$work/log" FAIL="" PATH="$work/bin:$PATH" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    bash "$root/scripts/play.sh" song.sndh > "$work/out" 2>&1
  rc=$?
  [ $rc -ne 0 ] || fail "play.sh without a display: status 0"
  grep -q "QT_QPA_PLATFORM=offscreen" "$work/out" || fail "no offscreen hint: $(cat "$work/out")"
  grep -q "xvfb-run" "$work/out" || fail "no xvfb-run hint: $(cat "$work/out")"
  [ ! -e "$work/log" ] || fail "built before saying it: $(cat "$work/log")"
  ;;

screenshot-no-window)
  for tool in xvfb-run xwininfo import xauth; do
    command -v $tool > /dev/null || { echo "$tool missing: skipped"; exit 77; }
  done
  # A "player" that runs but never shows a window.
  mkdir -p "$work/build/app"
  for p in quillet quillet-player; do
    printf '#!/bin/sh\nexec sleep 300\n' > "$work/build/app/$p"
    chmod +x "$work/build/app/$p"
  done
  : > "$work/song.sndh"
  start=$(date +%s)
  QUILLET_BUILD_DIR="$work/build" timeout 200 bash "$root/scripts/screenshot.sh" "$work/song.sndh" "$work/out.png" 1 \
    > "$work/out" 2>&1
  rc=$?
  took=$(( $(date +%s) - start ))
  echo "ended after $took s with status $rc: $(cat "$work/out")"
  [ $rc -ne 124 ] || fail "screenshot.sh still waited after 200 s"
  [ $rc -eq 1 ] || fail "status $rc, not 1"
  grep -q "no player window appeared" "$work/out" || fail "no message: $(cat "$work/out")"
  [ ! -e "$work/out.png" ] || fail "a picture was written"
  ;;
*)
  echo "unknown case $case" >&2
  exit 2
  ;;
esac
[ $fails -eq 0 ]
