#!/usr/bin/env bash
# The window's processor time during a dump of the Data region (3 MiB) at 460800 bit/s with
# blocks of 1024 bytes on a paced line (quorlan-sim --pace: every byte at the line's speed):
# quorlan.exe under Wine, with the Wine server's time beside it, and the Qt window of the same
# machine and run (quorlan-bench --only window). A benchmark: nothing fails on a time.
#
#   window_wine.sh BUILD-WINDOWS BUILD
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../scripts/wine.sh
source "$here/../scripts/wine.sh"

build_windows=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
sim="$build/bin/quorlan-sim"
run="$build_windows/wine-bench"
trap 'wine_teardown "$run"' EXIT
wine_setup "$run" >/dev/null
prefix=$(wine_prefix_of "$run")
work="$prefix/drive_c/users/bench"
mkdir -p "$work"
"$sim" --make-res "$work/Quorlan.res" --seed 1 >/dev/null
printf '%s\r\n' "[Settings]" "Language=0" "State=4" "ComPort=21" "ComSpeed=460800" \
    "BlockSize=1024" "LastTab=1" "[Dumper]" "FileName3=data.bin" "[Warning]" "Hide4=1" \
    "Hide6=1" >"$work/quorlan.ini"

# Processor time in clock ticks (user and system) of this prefix's processes whose command
# matches PATTERN, as the kernel counts it.
ticks() { # pattern
    local pid total=0 fields
    for pid in $(pgrep -f "$1"); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix"; then
            read -ra fields <"/proc/$pid/stat"
            total=$((total + fields[13] + fields[14]))
        fi
    done
    echo "$total"
}
server_ticks() { ticks 'wineserver'; }
window_ticks() { ticks 'quorlan\.exe'; }

link="$prefix/com21"
"$sim" --link "$link" --res "$work/Quorlan.res" --seed 7 --pace >"$work/sim.txt" 2>&1 &
sim_pid=$!
until [ -L "$link" ]; do sleep 0.05; done
(
    cd "$work"
    wine_env "$prefix"
    QUORLAN_WINDOW_EXE="Z:${build_windows//\//\\}\\bin\\quorlan.exe" \
        exec "$WINE_LOADER" "$build_windows/bin/quorlan_window_driver.exe" \
        --gtest_filter='WindowBench.*' >"$work/driver.txt" 2>&1
) &
driver_pid=$!
until [ -e "$work/dump-started" ] || ! kill -0 "$driver_pid" 2>/dev/null; do sleep 0.02; done
server_start=$(server_ticks)
window_start=$(window_ticks)
until [ -e "$work/dump-ended" ] || ! kill -0 "$driver_pid" 2>/dev/null; do sleep 0.05; done
server_end=$(server_ticks)
window_end=$(window_ticks)
# Each thread of quorlan.exe with its processor time over the whole run, the busiest first: the
# window's own thread is the first of the process (its id is the process's).
threads=$(for pid in $(pgrep -f 'quorlan\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix" || continue
    for task in /proc/"$pid"/task/*; do
        read -ra fields <"$task/stat"
        tid=${task##*/}
        role="thread $tid"
        [ "$tid" = "$pid" ] && role="window thread"
        echo "$((fields[13] + fields[14])) $role"
    done
done | sort -rn | head -n 6)
wait "$driver_pid" || { cat "$work/driver.txt" >&2; exit 1; }
kill -TERM "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
hz=$(getconf CLK_TCK)

# quorlan-cli.exe's dump of the same region on the same paced line under Wine: what of the time
# is Wine's link rather than the window.
cli_line=""
if [ -x "$build_windows/bin/quorlan-cli.exe" ]; then
    rm -f "$link"
    "$sim" --link "$link" --res "$work/Quorlan.res" --seed 7 --pace >"$work/sim-cli.txt" 2>&1 &
    sim_pid=$!
    until [ -L "$link" ]; do sleep 0.05; done
    cli_started=$(date +%s.%N)
    (
        cd "$work"
        wine_env "$prefix"
        exec "$WINE_LOADER" "$build_windows/bin/quorlan-cli.exe" --port COM21 --speed 460800 \
            --block 1024 --quiet dump --data cli.bin >"$work/cli.txt" 2>&1 </dev/null
    ) &
    cli_pid=$!
    cli_ticks=0
    while kill -0 "$cli_pid" 2>/dev/null; do
        now=$(ticks 'quorlan-cli\.exe')
        [ "$now" -gt "$cli_ticks" ] && cli_ticks=$now
        sleep 0.2
    done
    wait "$cli_pid" || echo "quorlan-cli.exe failed: $(tail -n 3 "$work/cli.txt")" >&2
    cli_seconds=$(echo "$(date +%s.%N) - $cli_started" | bc)
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    cli_line="quorlan-cli.exe dump --data under Wine, start to exit (connect and boot included): \
${cli_seconds%.*} s, $((cli_ticks * 1000 / hz)) ms of processor time as the kernel counts it"
fi
line=$(grep "quorlan.exe dump:" "$work/driver.txt")
echo "Machine: $(nproc) cores, $(uname -r), load average $(cut -d' ' -f1 /proc/loadavg); $("$WINE_LOADER" --version)"
echo
echo "$line (as Windows counts it in the process)"
echo "quorlan.exe as the kernel counts the process: $(((window_end - window_start) * 1000 / hz)) ms"
echo "Wine server during the dump: $(((server_end - server_start) * 1000 / hz)) ms"
echo "quorlan.exe's busiest threads over the whole run (clock ticks of $hz a second):"
echo "$threads" | sed 's/^/    /'
[ -n "$cli_line" ] && echo "$cli_line"
echo
echo "The Qt window in the same run:"
"$build/bin/quorlan-bench" --only window
