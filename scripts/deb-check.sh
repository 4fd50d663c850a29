#!/usr/bin/env bash
# The Debian package from end to end, on the real system (root or sudo; it
# installs and removes the package qel, so run it on a machine where that is
# acceptable, never in CI):
#   1. make deb, then dpkg-deb shows the contents and the Depends field;
#   2. apt-get install ./build/qel_*.deb;
#   3. from an unrelated folder: qel-render --at 60000 -o x.png, and
#      qel --windowed under Xvfb, ended with Escape through xdotool;
#   4. apt-get remove qel, then nothing of it may be left.
# Usage: scripts/deb-check.sh [build dir]   (default build)
# Exit 0 when every step passed; the first failing step is named.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

fail() { echo "deb-check: FAILED: $*" >&2; exit 1; }
step() { echo "deb-check: $*"; }

cd "$here"
if dpkg-query -W -f='${Status}' qel 2>/dev/null | grep -q 'install ok installed'; then
  fail "the package qel is already installed; remove it first"
fi

step "building the package"
rm -f "$build"/qel_*.deb
make deb BUILD_DIR="$build" >/dev/null
debs=("$build"/qel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "make deb wrote no single $build/qel_*.deb"
deb=$(cd "$(dirname "${debs[0]}")" && pwd)/$(basename "${debs[0]}")
step "package $deb ($(du -h "$deb" | cut -f1))"

contents=$(dpkg-deb -c "$deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}')
for path in ./usr/lib/qel/qel ./usr/lib/qel/qel-render ./usr/lib/qel/qel-capture ./usr/lib/qel/qel-scene \
            ./usr/lib/qel/qel-ife ./usr/lib/qel/qel-forge ./usr/lib/qel/qel-view ./usr/lib/qel/Modules/Base-w32.so \
            ./usr/lib/qel/Modules/WM.so ./usr/lib/qel/Modules/TL.so ./usr/lib/qel/data/music.ogg \
            ./usr/share/applications/qel.desktop ./usr/share/icons/hicolor/256x256/apps/qel.png \
            ./usr/share/doc/qel/README.md; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
for program in qel qel-render qel-capture qel-view qel-scene qel-ife qel-forge; do
  grep -qxF "./usr/bin/$program -> ../lib/qel/$program" <<<"$contents" || fail "the package lacks the link usr/bin/$program"
done
depends=$(dpkg-deb -f "$deb" Depends)
step "Depends: $depends"
depend_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for dep in libgl1 libglu1-mesa libgl1-mesa-dri libegl1 libsdl2-2.0-0 libopenal1 libsndfile1 libavcodec libavformat \
           libswscale zlib1g libstdc++6; do
  grep -qx -- "$dep[0-9]*" <<<"$depend_names" || fail "Depends lacks $dep"
done

step "installing"
$sudo apt-get install -y -qq "$deb" >/dev/null || fail "apt-get install $deb"
command -v qel >/dev/null && command -v qel-render >/dev/null || fail "qel or qel-render is not on PATH"
[ "$(readlink -f "$(command -v qel)")" = /usr/lib/qel/qel ] || fail "qel on PATH does not lead to /usr/lib/qel/qel"
before=$(find /usr/lib/qel -printf '%p %s %T@\n' | sort)

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

step "qel-render --at 60000 -o x.png in $work"
DISPLAY= ALSOFT_DRIVERS=none qel-render --at 60000 -o x.png >render.log 2>&1 || { cat render.log; fail "qel-render"; }
file x.png | grep -q 'PNG image data, 800 x 600' || fail "x.png is no 800 x 600 PNG: $(file x.png)"

step "qel --windowed under Xvfb, Escape"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display SDL_VIDEODRIVER=x11 ALSOFT_DRIVERS=null qel --windowed >show.log 2>&1 &
show_pid=$!
window=""
for _ in $(seq 300); do
  window=$(DISPLAY=$display xdotool search --name '^qel$' 2>/dev/null | head -1) && [ -n "$window" ] && break
  kill -0 "$show_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { cat show.log; fail "no qel window appeared"; }
sleep 2
kill -0 "$show_pid" 2>/dev/null || { cat show.log; fail "qel ended before Escape"; }
# A key sent before the window has the focus is lost, and xdotool can fail
# while the key still arrives: repeat until the show has ended.
for _ in $(seq 50); do
  DISPLAY=$display xdotool key Escape >/dev/null 2>&1 || true
  kill -0 "$show_pid" 2>/dev/null || break
  sleep 0.3
done
if kill -0 "$show_pid" 2>/dev/null; then
  kill "$show_pid"
  fail "qel did not end on Escape"
fi
code=0
wait "$show_pid" || code=$?
[ "$code" -eq 0 ] || { cat show.log; fail "qel ended with code $code"; }

after=$(find /usr/lib/qel -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "something under /usr/lib/qel changed at run time: $(diff <(echo "$before") <(echo "$after") | head -5)"
cd "$here"

step "removing"
$sudo apt-get remove -y -qq qel >/dev/null || fail "apt-get remove qel"
left=()
for path in /usr/lib/qel /usr/share/applications/qel.desktop /usr/share/icons/hicolor/256x256/apps/qel.png \
            /usr/share/doc/qel /usr/bin/qel /usr/bin/qel-render /usr/bin/qel-capture /usr/bin/qel-scene \
            /usr/bin/qel-ife /usr/bin/qel-forge /usr/bin/qel-view; do
  [ -e "$path" ] || [ -L "$path" ] && left+=("$path")
done
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
dpkg-query -W -f='${Status}' qel 2>/dev/null | grep -q 'install ok installed' && fail "dpkg still lists qel as installed"
step "passed: installed, rendered, played and removed without a trace"
