#!/usr/bin/env bash
# Runs every benchmark of the build: scripts/bench.sh [build dir] [filter]
set -euo pipefail
build=${1:-build}
filter=${2:-}
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  case "$(basename "$b")" in *"$filter"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  case "$(basename "$b")" in
    startup_bench) "$b" ;;   # its own tool: runs the show's start-up in child processes
    *) "$b" --benchmark_min_time=0.2 ;;
  esac
done
