#!/usr/bin/env bash
# The whole show, start to natural end, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset "asan"), under a virtual X display with
# OpenAL Soft's null output. Fails on any sanitizer report or a non-zero exit.
#   scripts/show-asan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
cmake --build --preset asan --target qel
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
start=$SECONDS
xvfb-run -a -s "-screen 0 1024x768x24" env ALSOFT_DRIVERS=null \
  ASAN_OPTIONS=abort_on_error=0:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" build-asan/show/qel 2>"$log" || status=$?
reports=$(grep -cE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log" || true)
tail -n 3 "$log"
echo "exit code $status after $((SECONDS - start)) s, sanitizer reports: $reports"
[ "$status" -eq 0 ] && [ "$reports" -eq 0 ]
