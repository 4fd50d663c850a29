#!/usr/bin/env bash
# Resident memory of the whole show, sampled every second, as a viewer runs
# it (a virtual X display, OpenAL Soft's null output). Prints one line per
# sample and, at the end, the value after loading (the first sample once the
# main loop has run two seconds), the highest later value and the growth.
#   scripts/show-memory.sh [build dir, default build]
set -euo pipefail
build=${1:-build}
qel=$(cd "$build/show" && pwd)/qel
log=$(mktemp)
trap 'rm -f "$log"' EXIT
display=":$((200 + RANDOM % 300))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display ALSOFT_DRIVERS=null "$qel" 2>"$log" &
pid=$!
start=$(date +%s.%N)
loaded=""
peak=0
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] || break
  now=$(date +%s.%N)
  t=$(echo "$now - $start" | bc)
  printf '%6.1f s  %8d KB\n' "$t" "$rss"
  # The main loop starts after the last scene is loaded; the log shows the
  # overlays being loaded first, so wait for two seconds of frames after it.
  if [ -z "$loaded" ] && grep -q 'bkgend.ife' "$log" && [ "$(echo "$t > 3" | bc)" = 1 ]; then
    loaded=$rss
  elif [ -n "$loaded" ] && [ "$rss" -gt "$peak" ]; then
    peak=$rss
  fi
  sleep 1
done
wait "$pid"
code=$?
echo "exit code $code"
echo "after loading: $loaded KB; highest later: $peak KB; growth: $((peak - loaded)) KB"
[ "$code" -eq 0 ] && [ $((peak - loaded)) -le 5120 ]
