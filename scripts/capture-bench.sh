#!/usr/bin/env bash
# The capture benchmark: the whole show through qel-capture at 60 fps, with
# its wall time against the show's length (the target is at most its length)
# and its resident memory sampled every 2 seconds. Flat means the highest
# value of the second half of the run is about that of the first half (the
# renderer's memory steps up once when window 3's field of spheres starts).
# Prints one line per sample, then the summary.
#   scripts/capture-bench.sh [build dir, default build] [output, default a temporary file]
set -euo pipefail
build=${1:-build}
capture=$(cd "$build/show" && pwd)/qel-capture
out=${2:-$(mktemp --suffix=.mp4)}
"$capture" --quiet -o "$out" 2>/dev/null &
pid=$!
start=$(date +%s.%N)
samples=()
cpu=0
tick=$(getconf CLK_TCK)
while kill -0 "$pid" 2>/dev/null; do
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$rss" ] || break
  # CPU seconds of the process and its threads (user + system) so far.
  cpu=$(awk -v tick="$tick" '{print ($14 + $15) / tick}' "/proc/$pid/stat" 2>/dev/null || echo "$cpu")
  t=$(echo "$(date +%s.%N) - $start" | bc)
  printf '%6.1f s  %8d KB\n' "$t" "$rss"
  samples+=("$rss")
  sleep 2
done
wait "$pid"
code=$?
wall=$(echo "$(date +%s.%N) - $start" | bc)
echo "exit code $code; wall time $wall s for 158.88 s of show ($(echo "scale=2; $wall / 158.88" | bc) x)"
echo "CPU time (user + system, all threads): about $cpu s (last sample); a busy machine shows as wall >> CPU / 2"
half=$(( ${#samples[@]} / 2 ))
first=0; second=0
for i in "${!samples[@]}"; do
  v=${samples[$i]}
  if [ "$i" -lt "$half" ]; then [ "$v" -gt "$first" ] && first=$v; else [ "$v" -gt "$second" ] && second=$v; fi
done
echo "memory: highest in the first half $first KB, in the second half $second KB ($((second - first)) KB more)"
ls -l "$out"
[ "$code" -eq 0 ]
