#!/usr/bin/env bash
# The screenshots behind `./dev screenshots`, on a virtual X display (Xvfb):
#   1. the README's pictures of the window during a dump and at its end, in English and Russian,
#      on the Flasher page with its options, and of the Options dialog in both languages
#      (quorlan_ui_screenshots: main-window-dump.png, main-window-dump-done.png,
#      main-window-flasher.png, main-window-russian.png, main-window-dump-russian.png,
#      main-window-dump-done-russian.png, options-dialog.png, options-dialog-russian.png);
#   2. the installed program, started as the desktop entry starts it, with a fresh home folder:
#      first without a loader file (installed-missing-loader.png: the message names the path
#      in ~/Quorlan), then with Quorlan.res put there (installed-window.png).
#   scripts/screenshots.sh [OUTPUT_DIRECTORY]     (default docs/screenshots)
# Needs a built tree in build/ with the tests (./dev screenshots builds it) and the package
# made by scripts/package.sh (made here when missing).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-$root/docs/screenshots}" && cd "${1:-$root/docs/screenshots}" && pwd)
build=$root/build
tool=$build/bin/quorlan_ui_screenshots
screen=(-screen 0 1024x768x24 -br)

cmake --build "$build" --target quorlan_ui_screenshots >/dev/null
xvfb-run -a -s "${screen[*]}" "$tool" "$out"

deb=$(ls "$build"/package/quorlan_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
    "$root/scripts/package.sh" "$build" >/dev/null
    deb=$(ls "$build"/package/quorlan_*.deb | head -n 1)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorlan-screenshots.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
read -r -a command <<<"$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/org.quorlan.Quorlan.desktop")"
mkdir -p "$work/home/anna"

# shows FILE: on one X display, the installed program as the desktop entry starts it, and the
# grab of the screen once it has settled; then the program is ended.
shows() {
    xvfb-run -a -s "${screen[*]}" bash -c '
        bin=$1 home=$2 tool=$3 file=$4; shift 4
        cd /
        HOME=$home PATH=$bin:$PATH LC_ALL=C.UTF-8 "$@" &
        program=$!
        "$tool" --grab-screen "$file"
        status=$?
        kill "$program"
        wait "$program" 2>/dev/null
        exit $status' _ "$bin" "$work/home/anna" "$tool" "$1" "${command[@]}"
}

shows "$out/installed-missing-loader.png"
"$bin/quorlan-sim" --make-res "$work/home/anna/Quorlan/Quorlan.res" >/dev/null
shows "$out/installed-window.png"
echo "screenshots: ~/Quorlan of the installed program held: $(ls "$work/home/anna/Quorlan" | xargs)"
