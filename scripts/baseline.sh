#!/usr/bin/env bash
# Writes a byte-for-byte baseline of what the build produces: frames of the
# show at times across every window, frames of every scene file alone, the
# content generator's output, and every inspection tool's output on every
# show file. Compare two baselines with `diff -r A B` (or the sums file).
#   scripts/baseline.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(realpath "$1"); out=$2
show=$build/show
rm -rf "$out"; mkdir -p "$out"/frames "$out"/scenes "$out"/tools "$out"/forge
out=$(realpath "$out")
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

# Show frames: every 1.5 s plus a few moments around window starts.
ats=()
for ((t = 0; t < 158880; t += 1500)); do ats+=(--at "$t"); done
for t in 11000 11016 19500 36000 36016 60000 78000 101000 120000 140000 158879; do ats+=(--at "$t"); done
"$show/qel-render" "${ats[@]}" -o "$out/frames" >/dev/null

for f in "$show"/data/*.vnt; do
  n=$(basename "$f" .vnt)
  "$show/qel-render" --scene "$f" --frame 0 --frame 40 --textures "$show/textures" \
    -o "$out/scenes/$n" >/dev/null 2>&1 || echo "render --scene $n: $?" >>"$out/tools/errors"
  "$show/qel-scene" info "$f" >"$out/tools/$n.info" 2>&1 || true
  "$show/qel-scene" json "$f" >"$out/tools/$n.json" 2>&1 || true
  "$show/qel-scene" config "$f" -o "$out/tools/$n.cfg" >/dev/null 2>&1 || true
  "$show/qel-scene" save "$f" -o "$out/tools/$n.saved.vnt" >/dev/null 2>&1 || true
  "$show/qel-scene" dump "$f" "$out/tools/$n.dump" >/dev/null 2>&1 || true
  "$show/qel-scene" validate "$f" >"$out/tools/$n.validate" 2>&1 || true
  "$show/qel-scene" apply "$f" "$out/tools/$n.cfg" -o "$out/tools/$n.applied.vnt" >/dev/null 2>&1 || true
done
for f in "$show"/data/*.ife; do
  n=$(basename "$f" .ife)
  "$show/qel-ife" keys "$f" >"$out/tools/$n.keys" 2>&1 || true
  "$show/qel-ife" eval "$f" --at 37.5 >"$out/tools/$n.eval" 2>&1 || true
  (cd "$show" && ./qel-ife check "data/$n.ife") >"$out/tools/$n.check" 2>&1 || true
done
# A short capture, compared by its decoded frames and sound.
"$show/qel-capture" --quiet --from 36000 --to 36300 -o "$out/capture.mp4" >/dev/null
ffmpeg -loglevel error -i "$out/capture.mp4" -f framemd5 "$out/tools/capture.framemd5"
rm "$out/capture.mp4"
"$show/qel-forge" -q --out "$out/forge" >/dev/null
(cd "$out" && find . -type f ! -name sums -print0 | sort -z | xargs -0 sha256sum >sums)
echo "baseline: $(wc -l <"$out/sums") files in $out"
