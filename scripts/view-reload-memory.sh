#!/usr/bin/env bash
# Resident memory of qel-view over 200 reloads: the viewer watches a show
# scene and its configuration text (written by qel-scene config) on a
# virtual X display; the text is replaced by rename every 0.3 s, every fourth
# version broken. Prints the memory after 20 reloads and at the end, and the
# numbers of good and failed reloads.
#   scripts/view-reload-memory.sh [build dir, default build] [scene, default dino]
set -euo pipefail
build=$(cd "${1:-build}/show" && pwd)
scene=${2:-dino}
work=$(mktemp -d)
display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
"$build/qel-scene" config "$build/data/$scene.vnt" -o "$work/good.cfg"
cp "$work/good.cfg" "$work/live.cfg"
DISPLAY=$display SDL_VIDEODRIVER=x11 "$build/qel-view" "$build/data/$scene.vnt" --textures "$build/textures" \
  --config "$work/live.cfg" --watch >"$work/log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
sleep 4
rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
first=0
for i in $(seq 200); do
  cp "$work/good.cfg" "$work/next.cfg"
  if [ $((i % 4)) = 0 ]; then echo "object(x).passno=bad" >>"$work/next.cfg"; fi
  mv "$work/next.cfg" "$work/live.cfg"
  sleep 0.3
  if [ "$i" = 20 ]; then first=$(rss); fi
done
sleep 1
last=$(rss)
echo "after 20 versions: $first KB; after 200: $last KB; growth: $((last - first)) KB"
echo "reloads: $(grep -c 'qel-view: reloaded' "$work/log") good, $(grep -c 'reload failed' "$work/log") failed"
