#!/usr/bin/env bash
# Runs every test through ctest. GL tests use SDL's offscreen driver; the tests
# that need a real X display (window, keyboard) start their own Xvfb.
set -euo pipefail
build=${1:-build}
cd "$build"
export SDL_AUDIODRIVER=dummy
export ALSOFT_DRIVERS=null
ctest --output-on-failure -j "$(nproc)" --timeout 600
