#!/usr/bin/env bash
# The capture benchmark: the whole show through qel-capture at 60 fps, with
# its wall time against the show's length (the target is at most twice it)
# and its resident memory sampled every 2 seconds (it must stay flat after
# the first frames). Prints one line per sample, then the summary.
#   scripts/capture-bench.sh [build dir, default build] [output, default a temporary file]
set -euo pipefail
build=${1:-build}
capture=$(cd "$build/show" && pwd)/qel-capture
out=${2:-$(mktemp --suffix=.mp4)}
"$capture" --quiet -o "$out" 2>/dev/null &
pid=$!
start=$(date +%s.%N)
first=""
peak=0
cpu=0
tick=$(getconf CLK_TCK)
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] || break
  # CPU seconds of the process and its threads (user + system) so far.
  cpu=$(awk -v tick="$tick" '{print ($14 + $15) / tick}' "/proc/$pid/stat" 2>/dev/null || echo "$cpu")
  t=$(echo "$(date +%s.%N) - $start" | bc)
  printf '%6.1f s  %8d KB\n' "$t" "$rss"
  # The first sample after 20 s is past start-up and the encoder's warm-up.
  if [ -z "$first" ] && [ "$(echo "$t > 20" | bc)" = 1 ]; then first=$rss; fi
  if [ -n "$first" ] && [ "$rss" -gt "$peak" ]; then peak=$rss; fi
  sleep 2
done
wait "$pid"
code=$?
wall=$(echo "$(date +%s.%N) - $start" | bc)
echo "exit code $code; wall time $wall s for 158.88 s of show ($(echo "scale=2; $wall / 158.88" | bc) x)"
echo "CPU time (user + system, all threads): about $cpu s (last sample); a busy machine shows as wall >> CPU / 2"
echo "memory after 20 s: $first KB; highest later: $peak KB; growth: $((peak - first)) KB"
ls -l "$out"
[ "$code" -eq 0 ]
