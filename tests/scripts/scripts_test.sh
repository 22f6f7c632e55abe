#!/usr/bin/env bash
# The scripts of scripts/ as a user meets them, each case on its own:
#   scripts_test.sh <source tree> <case>
#   test-stages      scripts/test.sh runs the sanitizer stage whatever the Release stage
#                    gave, and fails when either failed (cmake and ctest are stand-ins)
#   play-no-display  scripts/play.sh without a display says what to do, before building
#   screenshot-no-window
#                    scripts/screenshot.sh with a player that never shows a window ends
#                    with a message, and refuses a bad QUILLET_SCREENSHOT_WAIT
#   screenshot-together
#                    four scripts/screenshot.sh at once each get a display of their own,
#                    closed to clients without its cookie, and each writes its picture
#   (the screenshot cases need Xvfb, xauth, xwininfo, import and pgrep; skipped without)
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

# For the screenshot cases: the tools they need, else skipped.
screenshot_tools() {
  for tool in Xvfb xauth xwininfo import pgrep; do
    command -v $tool > /dev/null || { echo "$tool missing: skipped"; exit 77; }
  done
}
# A stand-in for quillet and quillet-player in $work/build/app running the
# shell code $1.
player() {
  mkdir -p "$work/build/app"
  for p in quillet quillet-player; do
    printf '#!/bin/sh\n%s\n' "$1" > "$work/build/app/$p"
    chmod +x "$work/build/app/$p"
  done
}
# scripts/screenshot.sh with the stand-in player and its temporary files in
# $work, so that whatever it leaves running names $work. The limit ends a run
# that hangs.
shot() {
  mkdir -p "$work/tmp"
  TMPDIR="$work/tmp" QUILLET_BUILD_DIR="$work/build" timeout 400 bash "$root/scripts/screenshot.sh" "$@"
}
# Once the script has ended, neither its display nor its player runs.
no_leftovers() {
  local left
  left=$(pgrep -af -- "$work")
  [ -z "$left" ] || fail "still running: $left"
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
  screenshot_tools
  # A "player" that runs but never shows a window (named by its song, as the
  # leftovers are found by $work).
  # shellcheck disable=SC2016  # the stand-in's own code
  player 'exec tail -f "$1"'
  : > "$work/song.sndh"
  # A bad wait is refused before anything starts.
  for bad in 0 abc -5 1.5 " 3"; do
    QUILLET_SCREENSHOT_WAIT="$bad" shot "$work/song.sndh" "$work/out.png" 1 > "$work/out" 2>&1
    rc=$?
    [ $rc -eq 2 ] || fail "QUILLET_SCREENSHOT_WAIT='$bad': status $rc, not 2"
    grep -q "QUILLET_SCREENSHOT_WAIT" "$work/out" || fail "QUILLET_SCREENSHOT_WAIT='$bad': $(cat "$work/out")"
  done
  start=$(date +%s)
  QUILLET_SCREENSHOT_WAIT=3 shot "$work/song.sndh" "$work/out.png" 1 > "$work/out" 2>&1
  rc=$?
  echo "ended after $(( $(date +%s) - start )) s with status $rc: $(cat "$work/out")"
  [ $rc -ne 124 ] || fail "screenshot.sh still waited after 400 s"
  [ $rc -eq 1 ] || fail "status $rc, not 1"
  grep -q "no player window appeared within 3 s of the player's start" "$work/out" ||
    fail "no message: $(cat "$work/out")"
  [ ! -e "$work/out.png" ] || fail "a picture was written"
  no_leftovers
  ;;

screenshot-together)
  screenshot_tools
  # A "player" with a real window under the player's title. First it notes its
  # display and whether that display lets in a client with the cookie and one
  # without; "$1" is its song, of its run alone.
  # shellcheck disable=SC2016  # the stand-in's own code
  player '{
  printf "%s " "$DISPLAY"
  xwininfo -root > /dev/null 2>&1 && printf "in " || printf "out "
  XAUTHORITY=/dev/null xwininfo -root > /dev/null 2>&1 && echo in || echo out
} > "$1.seen"
exec xmessage -title "Quillet beta version 10" "$1"'
  pids=()
  for i in 1 2 3 4; do
    : > "$work/song$i.sndh"
    shot "$work/song$i.sndh" "$work/out$i.png" 1 > "$work/out$i" 2>&1 &
    pids+=($!)
  done
  for i in 1 2 3 4; do
    wait "${pids[$((i - 1))]}"
    rc=$?
    echo "run $i: status $rc: $(cat "$work/out$i")"
    [ $rc -eq 0 ] || fail "run $i: status $rc: $(cat "$work/out$i")"
    grep -q "^wrote $work/out$i.png$" "$work/out$i" || fail "run $i: no 'wrote' line"
    [ "$(head -c 4 "$work/out$i.png" 2> /dev/null | od -An -c | tr -d ' ')" = "211PNG" ] ||
      fail "run $i: out$i.png is not a picture"
    read -r _ with without < "$work/song$i.sndh.seen" || fail "run $i: the player saw nothing"
    [ "${with:-}" = in ] || fail "run $i: a client with the cookie was refused"
    [ "${without:-}" = out ] || fail "run $i: a client without the cookie was let in"
  done
  displays=$(cat "$work"/song*.sndh.seen | awk '{ print $1 }' | sort -u | wc -l)
  [ "$displays" -eq 4 ] || fail "four runs shared displays: $(cat "$work"/song*.sndh.seen)"
  no_leftovers
  ;;
*)
  echo "unknown case $case" >&2
  exit 2
  ;;
esac
[ $fails -eq 0 ]
