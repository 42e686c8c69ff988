#!/usr/bin/env bash
# quorlan-cli.exe under Wine beside the Linux quorlan-cli, on the same paced line: each dumps the
# whole Data region (3 MiB) from quorlan-sim --pace at 460800 bit/s in blocks of 1024 bytes, and
# connects once without a job to measure what the connection itself costs (boot, loader upload,
# disconnect). Nothing fails on a time.
#
#   bench/wine_bench.sh BUILD BUILD-WINDOWS [SPEED] [BLOCK]
#
# Columns: run time of the dump from start to exit; transfer time = that less the connect-only
# run; efficiency = payload x 10 / speed / transfer time; of ceiling = efficiency / (block /
# (block + 8)), as the link's benchmark counts it; CPU/MiB = processor time per MiB moved: the
# program's own (user + system, from its exit status), and under Wine also the wineserver's,
# which does the waiting for the program's overlapped reads.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1 winbuild=$2 speed=${3:-460800} block=${4:-1024}
# shellcheck source=../scripts/wine.sh
source "$root/scripts/wine.sh"
sim="$build/bin/quorlan-sim" cli="$build/bin/quorlan-cli" exe="$winbuild/bin/quorlan-cli.exe"
run=$(mktemp -d "${TMPDIR:-/tmp}/quorlan-bench-run.XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/quorlan-bench.XXXXXX")
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    wine_teardown "$run" || true
    rm -rf "$run" "$work"
}
trap cleanup EXIT
wine_setup "$run" >/dev/null
prefix=$(wine_prefix_of "$run")
"$sim" --make-res "$work/Quorlan.res" --seed 1 >/dev/null

start_sim() { # link
    rm -f "$1"
    "$sim" --link "$1" --res "$work/Quorlan.res" --seed 5 --pace >"$work/sim.log" 2>&1 &
    sim_pid=$!
    until [ -L "$1" ]; do sleep 0.05; done
}
stop_sim() {
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
}
# The wineserver's processor time so far, in seconds.
server_cpu() {
    local pid
    for pid in $(pgrep -x 'wineserver(64)?' || true); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$prefix"; then
            awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$pid/stat"
            return
        fi
    done
    echo 0
}

# measure SYSTEM COMMAND...: sets wall, cpu (the program's user + system) and server (the
# wineserver's, Wine only).
measure() {
    local system=$1 before after t0 t1
    shift
    before=$(server_cpu)
    t0=$(date +%s.%N)
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/out.log" 2>"$work/err.log" </dev/null ||
        { echo "failed: $*" >&2; tail -n 5 "$work/err.log" >&2; exit 1; }
    t1=$(date +%s.%N)
    after=$(server_cpu)
    wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    cpu=$(awk '{ print $1 + $2 }' "$work/time")
    server=0
    [ "$system" = wine ] && server=$(awk -v a="$before" -v b="$after" 'BEGIN { print b - a }')
    return 0
}

run_system() { # linux|wine
    local system=$1 port link connect dump dcpu dserver
    if [ "$system" = wine ]; then
        port=COM21 link="$prefix/com21"
        wine_env "$prefix"
        cmd=("$WINE_LOADER" "$exe")
    else
        port="$work/phone" link="$work/phone"
        cmd=("$cli")
    fi
    local args=(--port "$port" --speed "$speed" --block "$block" --wait 20 --quiet --no-color)
    start_sim "$link"
    (cd "$work" && measure "$system" "${cmd[@]}" "${args[@]}" connect)
    stop_sim
    start_sim "$link"
    cd "$work"
    measure "$system" "${cmd[@]}" "${args[@]}" connect
    connect=$wall
    stop_sim
    start_sim "$link"
    measure "$system" "${cmd[@]}" "${args[@]}" dump --data data.bin
    stop_sim
    cd - >/dev/null
    awk -v sys="$system" -v w="$wall" -v c="$connect" -v cpu="$cpu" -v srv="$server" \
        -v speed="$speed" -v block="$block" 'BEGIN {
        payload = 3 * 1048576; t = w - c
        eff = payload * 10 / speed / t; ceil = block / (block + 8)
        printf "| %s | %d | %d | %.1f s | %.1f s | %.1f %% | %.1f %% | %.0f ms | %s |\n", \
            sys == "wine" ? "quorlan-cli.exe under Wine" : "quorlan-cli on Linux", speed, block, \
            w, t, eff * 100, eff / ceil * 100, cpu * 1000 / 3, \
            sys == "wine" ? sprintf("%.0f ms", srv * 1000 / 3) : "-"
    }'
}

echo "Machine: $(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1 /proc/loadavg) at start; $("$WINE_LOADER" --version)"
echo
echo "| Program | bit/s | Block | Run time | Transfer | Efficiency | Of ceiling | CPU/MiB | wineserver CPU/MiB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
run_system linux
run_system wine
