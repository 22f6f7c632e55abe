#!/usr/bin/env bash
# Screenshot of the player window playing a song, on a virtual X display:
#   bash scripts/screenshot.sh song.sndh out.png [seconds]
# The picture is taken `seconds` (whole seconds, default 8) after the player
# started.
#
# The virtual display is an Xvfb of this run alone: the server picks a free
# display number itself (-displayfd), so runs started together never reach for
# the same one, and it only lets in clients with this run's cookie. The player
# runs on a channel of its own (its own home and runtime directory): a player
# the user already runs is left alone and never receives the song. Its sound
# goes to ALSA's null device, which takes it faster than real time. The server,
# the player and their files go when the script ends, whichever way it ends.
#
# When no window appears within 60 s of the player's start (QUILLET_SCREENSHOT_WAIT
# seconds, when set), or the player ends without one, the script says so and
# ends with status 1. That limit, and those on the display's start and on taking
# the picture, only end a run that hangs: a loaded machine stays well within them.
#
# Needs the Debian packages xvfb, xauth, x11-utils and imagemagick (installed
# when missing, as scripts/deps.sh does). The player is taken from
# $QUILLET_BUILD_DIR/app (default build/app) and built there when missing.
set -euo pipefail
me=screenshot.sh
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: bash scripts/screenshot.sh song.sndh out.png [seconds]" >&2
  exit 2
fi
[ -f "$1" ] || { echo "$me: $1: no such file" >&2; exit 1; }
song="$(realpath "$1")"
out="$(realpath -m "$2")"
wait="${3:-8}"
[[ $wait =~ ^[0-9]{1,6}$ ]] || { echo "$me: seconds must be whole seconds, not '$wait'" >&2; exit 2; }
window_wait="${QUILLET_SCREENSHOT_WAIT:-60}"
[[ $window_wait =~ ^[1-9][0-9]{0,5}$ ]] ||
  { echo "$me: QUILLET_SCREENSHOT_WAIT must be whole seconds above 0, not '$window_wait'" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLET_BUILD_DIR:-$root/build}"
player="$build/app/quillet"

bash "$root/scripts/deps.sh" xvfb xauth x11-utils imagemagick
if [ ! -x "$player" ] || [ ! -x "$build/app/quillet-player" ]; then
  bash "$root/scripts/build_player.sh" "$build"
fi

# Ends a process this script started and waits for it; one that still runs
# 30 s after the request to end is killed.
stop() {
  kill "$1" 2>/dev/null || return 0
  local asked=$SECONDS
  while kill -0 "$1" 2>/dev/null && [ $(( SECONDS - asked )) -le 30 ]; do
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
tmp="$(mktemp -d)"
xvfb=""
pid=""
cleanup() {
  trap '' HUP INT TERM
  [ -z "$pid" ] || stop "$pid"
  [ -z "$xvfb" ] || stop "$xvfb"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -m 700 "$tmp/home" "$tmp/run"
printf 'pcm.!default { type null }\n' > "$tmp/home/.asoundrc"

# The cookie. The server takes every entry of its -auth file whatever display
# it names (its number is not known yet); the clients' file names the display.
cookie="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
: > "$tmp/server.auth"
xauth -f "$tmp/server.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie"

# The server writes its display number to fd 3 once it accepts clients (the
# file is there before the server starts, for the reads below). It never
# resets: by default it starts over whenever its last client leaves, as each
# look for the window below does, and a client that connects just then (the
# player itself, or import) is turned away.
: > "$tmp/display"
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp -noreset -auth "$tmp/server.auth" \
  3> "$tmp/display" > "$tmp/xvfb.log" 2>&1 < /dev/null &
xvfb=$!
begun=$SECONDS
until read -r display < "$tmp/display" && [[ $display =~ ^[0-9]+$ ]]; do
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "$me: the virtual display did not start:" >&2
    tail -5 "$tmp/xvfb.log" >&2
    exit 1
  fi
  if [ $(( SECONDS - begun )) -gt 60 ]; then
    echo "$me: the virtual display did not start within 60 s" >&2
    exit 1
  fi
  sleep 0.1
done
: > "$tmp/client.auth"
xauth -f "$tmp/client.auth" add ":$display" MIT-MAGIC-COOKIE-1 "$cookie"
export DISPLAY=":$display" XAUTHORITY="$tmp/client.auth"

# The player, then its window, then the rest of `seconds`, and the picture.
QT_QPA_PLATFORM=xcb HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_RUNTIME_DIR="$tmp/run" \
  "$player" "$song" < /dev/null &
pid=$!
begun=$SECONDS
while :; do
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"Quillet beta version 10"/ { print $1; exit }' || true)
  [ -n "$id" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$me: the player ended without showing a window" >&2
    exit 1
  fi
  if [ $(( SECONDS - begun )) -gt "$window_wait" ]; then
    echo "$me: no player window appeared within $window_wait s of the player's start; no screenshot taken" >&2
    exit 1
  fi
  sleep 0.2
done
left=$(( begun + wait - SECONDS ))
[ $left -le 0 ] || sleep $left
rc=0
timeout 60 import -window "$id" "$out" || rc=$?
[ $rc -eq 0 ] || { echo "$me: import failed (status $rc)" >&2; exit 1; }
echo "wrote $out"
