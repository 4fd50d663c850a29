#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time on a
# copy of its seed corpus (fuzz/<name>/corpus). Fails on any finding.
#   scripts/run-fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
cmake --preset fuzz >/dev/null
targets=()
for dir in fuzz/*/; do [ -f "$dir/CMakeLists.txt" ] && targets+=("fuzz_$(basename "$dir")"); done
[ ${#targets[@]} -eq 0 ] && { echo "fuzz: no targets"; exit 0; }
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]}"
status=0
for dir in fuzz/*/; do
  name=$(basename "$dir")
  bin=build-fuzz/fuzz/fuzz_$name
  [ -x "$bin" ] || continue
  work=$(mktemp -d)
  [ -d "$dir/corpus" ] && cp -r "$dir/corpus/." "$work/"
  echo "fuzz: $name for ${secs}s"
  if ! (cd build-fuzz/fuzz && "./fuzz_$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
         -print_final_stats=1 "$work" 2>&1 | tail -n 25); then
    echo "fuzz: $name FAILED"
    status=1
  fi
  rm -rf "$work"
done
exit $status
