#!/usr/bin/env bash
# Screenshot of the player window playing a song, on a virtual X display:
#   bash scripts/screenshot.sh song.sndh out.png [seconds]
# Needs xvfb, x11-utils and imagemagick (apt-get install xvfb xauth x11-utils imagemagick).
# The sound goes to ALSA's null device, which takes it faster than real time.
set -euo pipefail
song="$(realpath "$1")"
out="$(realpath -m "$2")"
wait="${3:-8}"
root="$(cd "$(dirname "$0")/.." && pwd)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\n' > "$home/.asoundrc"
HOME="$home" xvfb-run -a -s "-screen 0 640x400x24" bash -c '
  "$0" "$1" & pid=$!
  sleep "$3"
  id=$(xwininfo -root -tree | grep "\"Quillet beta version 10\"" | head -1 | awk "{print \$1}")
  import -window "$id" "$2"
  kill $pid' "$root/build/app/quillet" "$song" "$out" "$wait"
echo "wrote $out"
