#!/usr/bin/env bash
# The demo behind `./dev demo`: quorlan-cli against the phone simulator over a pseudo-terminal.
#   1. make a synthetic loader resource file, start quorlan-sim with seeded flash;
#   2. dump System, Image and Data with quorlan-cli and compare the files with the flash image
#      the simulator saves when it ends;
#   3. start the simulator again on that image, flash a changed Data file with --verify, and
#      compare the flash again;
#   4. print a summary: bytes, time, rate against the line rate.
# Everything happens in a temporary directory that is removed at the end; nothing stays running.
# Binaries come from build/bin (./dev demo builds them first) or from $QUORLAN_BIN.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${QUORLAN_BIN:-$root/build/bin}
speed=460800
block=8192

for program in quorlan-cli quorlan-sim; do
    if [ ! -x "$bin/$program" ]; then
        echo "demo: $bin/$program is missing; run ./dev build first (or ./dev demo)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorlan-demo.XXXXXX")
# shellcheck source=scripts/sim.sh
source "$root/scripts/sim.sh"

cleanup() {
    local rc=$?
    stop_sim
    rm -rf "$work"
    exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "demo: FAILED: $*" >&2
    if [ -f "$work/sim.log" ]; then
        echo "--- simulator output:" >&2
        cat "$work/sim.log" >&2
    fi
    exit 1
}

now() { date +%s.%N; }

# sim ARGS...: the simulator started, or the demo failed with its output.
sim() {
    start_sim "$@" || fail "quorlan-sim did not start (no link in 10 s)"
}

cli() {
    (cd "$work" && "$bin/quorlan-cli" --port "$work/phone" --speed "$speed" --block "$block" \
        --wait 10 --quiet "$@")
}

# same FILE IMAGE OFFSET: FILE equals IMAGE's bytes from OFFSET on, for FILE's length.
same() {
    local size
    size=$(stat -c %s "$1")
    cmp -s -n "$size" -i "0:$3" "$1" "$2"
}

cd "$work"
echo "== Quorlan demo in $work"
"$bin/quorlan-sim" --make-res "$work/Quorlan.res" --seed 1 >/dev/null

echo "== 1. Dump System, Image and Data ($speed bit/s, $block-byte blocks)"
sim --seed 2026 --save-flash1 "$work/flash1.img" --save-flash2 "$work/flash2.img"
t0=$(now)
cli dump --system system.bin --image image.bin --data data.bin || fail "the dump failed"
t1=$(now)
stop_sim
[ -f flash1.img ] && [ -f flash2.img ] || fail "the simulator saved no flash image"
same system.bin flash1.img 0 || fail "system.bin differs from the phone's System region"
same image.bin flash2.img 0 || fail "image.bin differs from the phone's Image region"
same data.bin flash2.img $((0x500000)) || fail "data.bin differs from the phone's Data region"
echo "   system.bin, image.bin and data.bin equal the phone's flash, byte for byte"

echo "== 2. Flash a changed Data file back with --verify"
# Every byte plus one: a file that differs from the phone's Data region everywhere.
LC_ALL=C tr '\000-\377' '\001-\377\000' <data.bin >data-new.bin
sim --flash1 "$work/flash1.img" --flash2 "$work/flash2.img" \
    --save-flash2 "$work/flash2-after.img"
t2=$(now)
cli flash --data data-new.bin --verify || fail "the flash or its verify failed"
t3=$(now)
stop_sim
same data-new.bin flash2-after.img $((0x500000)) || fail "the phone's Data region is not the file"
same image.bin flash2-after.img 0 || fail "the flash touched the Image region"
echo "   data-new.bin is in the phone's Data region; the Image region is unchanged"

dumped=$(( $(stat -c %s system.bin) + $(stat -c %s image.bin) + $(stat -c %s data.bin) ))
flashed=$(stat -c %s data-new.bin)
awk -v d="$dumped" -v f="$flashed" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" \
    -v speed="$speed" 'BEGIN {
    line = speed / 10  # bytes per second on an 8N1 line
    td = t1 - t0; tf = t3 - t2
    printf "== Summary\n"
    printf "   dump:  %9d bytes in %6.2f s (connect, three regions, disconnect): %8.1f KiB/s\n", d, td, d / td / 1024
    printf "   flash: %9d bytes in %6.2f s (connect, flash, read-back verify):   %8.1f KiB/s\n", f, tf, f / tf / 1024
    printf "   line rate at %d bit/s is %.1f KiB/s: the dump ran at %.1fx the line rate\n", speed, line / 1024, d / td / line
    printf "   (the simulator does not pace its pseudo-terminal here; a real cable takes about %.0f s for the dump)\n", d / line
}'
echo "== Demo passed"
