#!/usr/bin/env bash
# Screenshot of the player window playing a song, on a virtual X display:
#   bash scripts/screenshot.sh song.sndh out.png [seconds]
# The picture is taken `seconds` (default 8) after the player started.
#
# The player runs on a channel of its own (its own runtime directory): a player
# the user already runs is left alone and never receives the song. Its sound goes
# to ALSA's null device, which takes it faster than real time. When no window
# appears, the script says so and ends with status 1 within 20 s of its start.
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
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUILLET_BUILD_DIR:-$root/build}"
player="$build/app/quillet"
start=$(date +%s)

bash "$root/scripts/deps.sh" xvfb xauth x11-utils imagemagick
if [ ! -x "$player" ] || [ ! -x "$build/app/quillet-player" ]; then
  bash "$root/scripts/build_player.sh" "$build"
  start=$(date +%s)
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
printf 'pcm.!default { type null }\n' > "$home/.asoundrc"

# Within the virtual display: start the player, wait for its window (at most
# until 17 s after the start, which leaves time to end the virtual display), then
# for the rest of `seconds`, and take it.
set +e
QT_QPA_PLATFORM=xcb HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/run" \
  xvfb-run -a -s "-screen 0 640x400x24" bash -c '
  me=$0 player=$1 song=$2 out=$3 wait=$4 start=$5 deadline=$(( $5 + 17 ))
  "$player" "$song" & pid=$!
  begun=$(date +%s)
  id=""
  while :; do
    id=$(xwininfo -root -tree 2>/dev/null | grep "\"Quillet beta version 10\"" | head -1 | awk "{print \$1}")
    [ -n "$id" ] && break
    if ! kill -0 $pid 2>/dev/null; then
      echo "$me: the player ended without showing a window" >&2
      exit 1
    fi
    if [ "$(date +%s)" -ge $deadline ]; then
      echo "$me: no player window appeared within $(( deadline - start )) s of the start; no screenshot taken" >&2
      kill $pid; wait $pid
      exit 1
    fi
    sleep 0.2
  done
  left=$(( begun + wait - $(date +%s) ))
  [ $left -gt 0 ] && sleep $left
  timeout 20 import -window "$id" "$out"
  rc=$?
  kill $pid; wait $pid
  [ $rc -eq 0 ] || echo "$me: import failed (status $rc)" >&2
  exit $rc' "$me" "$player" "$song" "$out" "$wait" "$start"
rc=$?
set -e
[ $rc -eq 0 ] || exit 1
echo "wrote $out"
