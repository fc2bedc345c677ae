#!/usr/bin/env bash
# Runs the demo window from demo/, where its picture lives: scripts/run-demo.sh [BUILD_DIR]
# With a display it opens the window there. Without one it shows the window in a private
# X server, saves a screenshot to BUILD_DIR/demo.png and stops everything it started.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
program=$build/demo/effects-demo
if [ ! -x "$program" ]; then
  echo "run-demo: $program is not built (run make build)" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ]; then
  cd "$root/demo"
  exec "$program"
fi

for tool in Xvfb xdotool xwd; do
  command -v "$tool" >/dev/null || { echo "run-demo: $tool is missing (run make deps)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
demo_pid=
stop() {
  for pid in $demo_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=:$(head -n1 "$work/display")
# SDL would fall back to a driver that shows nothing; this run wants the X server.
export SDL_VIDEODRIVER=x11

(cd "$root/demo" && exec "$program") &
demo_pid=$!
window=
for _ in $(seq 200); do
  kill -0 "$demo_pid" 2>/dev/null || { echo "run-demo: the demo ended early" >&2; exit 1; }
  window=$(xdotool search --onlyvisible --pid "$demo_pid" 2>/dev/null | head -n1) || true
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "run-demo: the demo's window did not appear" >&2; exit 1; }

# A paint shows the background and the picture in one piece: once the corner has the
# background colour, the paint is on screen.
for _ in $(seq 200); do
  xwd -silent -id "$window" -out "$work/demo.xwd"
  /usr/bin/python3 "$root/tests/demo/xwd.py" "$work/demo.xwd" "$build/demo.png"
  /usr/bin/python3 -c 'import sys; from PIL import Image
sys.exit(Image.open(sys.argv[1]).getpixel((0, 0)) != (240, 240, 240))' "$build/demo.png" && break
  sleep 0.1
done
echo "The demo window ran in a private X server; its screenshot is $build/demo.png"
