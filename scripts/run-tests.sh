#!/usr/bin/env bash
# Runs every test through ctest. GL tests use SDL's offscreen driver; the tests
# that need a real X display (window, keyboard) start their own Xvfb.
# Under the sanitizer build, LeakSanitizer skips the third-party leaks listed
# in tests/lsan.supp.
set -euo pipefail
supp=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp
build=${1:-build}
cd "$build"
if [[ -f $supp ]]; then
  export LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
export SDL_AUDIODRIVER=dummy
export ALSOFT_DRIVERS=null
ctest --output-on-failure -j "$(nproc)" --timeout 600
