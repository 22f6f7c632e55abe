#!/usr/bin/env bash
# Builds the player and starts it; arguments are passed on (music files to play,
# relative to the directory the script is called from).
#
# The window needs a display: X11 (DISPLAY) or Wayland (WAYLAND_DISPLAY), or a
# Qt platform chosen with QT_QPA_PLATFORM (offscreen plays without any window).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'HINT'
play.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open.
  Play without a window (its messages on stderr):
                              QT_QPA_PLATFORM=offscreen bash scripts/play.sh file.sndh
  Or on a virtual X display:  xvfb-run -a bash scripts/play.sh file.sndh
                              (Debian packages xvfb and xauth)
HINT
  exit 1
fi
bash "$root/scripts/build_player.sh" "$root/build"
exec "$root/build/app/quillet" "$@"
