#!/usr/bin/env bash
# The long fuzzing run behind fuzz/README.md: each target (or the ones named)
# runs until 10 million executions or 20 minutes, whichever comes first,
# under ASan + UBSan (preset "fuzz"), from a copy of its corpus; then the new
# inputs that add coverage are merged into fuzz/<name>/corpus. Prints one
# summary line per target (executions, seconds, coverage) at the end.
#   scripts/fuzz-campaign.sh [-j parallel] [name ...]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=1
if [ "${1:-}" = "-j" ]; then jobs=$2; shift 2; fi
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for dir in fuzz/*/; do [ -f "$dir/CMakeLists.txt" ] && names+=("$(basename "$dir")"); done
fi
runs=${FUZZ_RUNS:-10000000}
secs=${FUZZ_MAX_SECONDS:-1200}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target "${names[@]/#/fuzz_}"
out=build-fuzz/campaign
mkdir -p "$out"

one() {
  local name=$1 work="$out/$1.work" log="$out/$1.log"
  rm -rf "$work"; mkdir -p "$work"
  cp -r "fuzz/$name/corpus/." "$work/"
  local start=$SECONDS status=0
  (cd build-fuzz/fuzz && "./fuzz_$name" -runs="$runs" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "../../$work") >"$log" 2>&1 || status=$?
  local took=$((SECONDS - start))
  (cd build-fuzz/fuzz && "./fuzz_$name" -merge=1 "../../fuzz/$name/corpus" "../../$work") >"$out/$1.merge.log" 2>&1 || true
  local execs cov ft
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo "?")
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo "?")
  local verdict="clean"
  [ "$status" -ne 0 ] && verdict="FINDING (exit $status, see $log)"
  echo "$name: $execs executions in ${took} s, coverage $cov edges, $ft features, corpus $(ls "fuzz/$name/corpus" | wc -l) files: $verdict" \
    | tee "$out/$1.summary"
}

pids=()
for name in "${names[@]}"; do
  one "$name" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 5; done
done
wait
cat "$out"/*.summary
! grep -q FINDING "$out"/*.summary
