#!/usr/bin/env bash
# quorlan.exe under Wine on a virtual X display, driven by quorlan_window_driver.exe (a Windows
# program that finds the window's controls by their ids, reads their texts, presses buttons and
# picks menu items by their command ids). One case a run, in a folder of its own that this script
# prepares (the loader file, the settings file) and checks afterwards (the dumps against the
# phone's flash as quorlan-sim saves it when it ends, the settings file as the window left it):
#
#   window_wine.sh CASE RUN COMn QUORLAN.EXE DRIVER.EXE QUORLAN-SIM
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wine.sh
source "$here/../../scripts/wine.sh"
# shellcheck source=sim_port.sh
source "$here/sim_port.sh"

name=$1 run=$2 port=$3 exe=$4 driver=$5 sim=$6
prefix=$(wine_prefix_of "$run")
n=${port#COM}
work="$prefix/drive_c/users/window/$name"
rm -rf "$work"
mkdir -p "$work"
link="$prefix/com$n"

# A path of this machine as Wine's programs see it (drive Z: is the root).
winpath() {
    printf 'Z:%s' "${1//\//\\}"
}

fail() {
    echo "FAILED ($name): $*" >&2
    for f in driver.txt sim.txt quorlan.ini; do
        if [ -s "$work/$f" ]; then
            echo "--- $f:" >&2
            tail -n 40 "$work/$f" >&2
        fi
    done
    stop_sim
    exit 1
}

# A port where nothing answers: a pseudo-terminal whose far end reads and drops every byte.
start_silent_phone() {
    rm -f "$link"
    python3 -c '
import os, pty, sys
master, slave = pty.openpty()
os.symlink(os.ttyname(slave), sys.argv[1])
while os.read(master, 4096):
    pass
' "$link" >"$work/sim.txt" 2>&1 &
    sim_pid=$!
    await_link "the silent phone"
}

# Runs the driver's tests matching FILTER in the working folder.
drive() { # gtest filter
    local rc=0
    (
        cd "$work"
        wine_env "$prefix"
        export QUORLAN_WINDOW_EXE
        QUORLAN_WINDOW_EXE=$(winpath "$exe")
        export QUORLAN_TEST_PORT=$port QUORLAN_PLAN_CASE=${QUORLAN_PLAN_CASE:-}
        exec "$WINE_LOADER" "$driver" --gtest_filter="$1" >"$work/driver.txt" 2>&1 </dev/null
    ) || rc=$?
    [ $rc -eq 0 ] || fail "the driver failed ($1)"
    grep -q "PASSED.*1 test" "$work/driver.txt" || fail "the driver ran no test ($1)"
}

# The same for a filter that matches several tests.
drive_all() { # gtest filter
    local rc=0
    (
        cd "$work"
        wine_env "$prefix"
        export QUORLAN_WINDOW_EXE
        QUORLAN_WINDOW_EXE=$(winpath "$exe")
        exec "$WINE_LOADER" "$driver" --gtest_filter="$1" >"$work/driver.txt" 2>&1 </dev/null
    ) || rc=$?
    [ $rc -eq 0 ] || fail "the driver failed ($1)"
    grep -q "PASSED" "$work/driver.txt" || fail "the driver ran no test ($1)"
}

# same FILE IMAGE OFFSET: FILE equals IMAGE's bytes from OFFSET on, for FILE's length.
same() {
    local size
    size=$(stat -c %s "$1")
    cmp -s -n "$size" -i "0:$3" "$1" "$2"
}

settings_are() { # expected lines...
    local expected
    expected=$(printf '%s\n' "$@")
    # The lines of the file as written, without the blank lines between its sections.
    local actual
    actual=$(tr -d '\r' <"$work/quorlan.ini" | grep -v '^$')
    [ "$actual" = "$expected" ] ||
        fail "the settings file is not as expected:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true)"
}

ini() { # lines...: the settings file the window starts with
    printf '%s\r\n' "$@" >"$work/quorlan.ini"
}

"$sim" --make-res "$work/Quorlan.res" --seed 1 >/dev/null

case "$name" in
    resources)
        drive_all 'WindowResourcesTest.*'
        ;;
    missing_loader)
        rm -f "$work/Quorlan.res"
        drive 'WindowStart.*'
        settings_are "[Settings]" "Language=0" "State=1" "ComPort=1" "ComSpeed=115200" \
            "BlockSize=1024" "LastTab=-1" "[Flasher]" "FileName1=dump1.bin" \
            "FileName2=dump2.bin" "FileName3=dump3.bin" "[Dumper]" "FileName1=dump1.bin" \
            "FileName2=dump2.bin" "FileName3=dump3.bin"
        ;;
    controls)
        drive 'WindowControls.*'
        settings_are "[Settings]" "Language=0" "State=1" "ComPort=23" "ComSpeed=460800" \
            "BlockSize=1024" "LastTab=0" "[Flasher]" "FileName1=dump1.bin" \
            "FileName2=dump2.bin" "FileName3=dump3.bin" "[Dumper]" "FileName1=dump1.bin" \
            "FileName2=dump2.bin" "FileName3=dump3.bin"
        ;;
    russian)
        ini "[Settings]" "Language=1251"
        drive 'WindowRussian.*'
        grep -q "^Language=1251" "$work/quorlan.ini" || fail "the language was not kept"
        ;;
    connect_refusals)
        ini "[Settings]" "Language=0" "ComPort=29"
        drive 'WindowConnect.*'
        ;;
    dump_all)
        ini "[Settings]" "Language=0" "State=7" "ComPort=$n" "ComSpeed=460800" "BlockSize=8192" \
            "[Dumper]" "FileName1=системный.bin" "FileName2=image.bin" "FileName3=data.bin"
        start_sim --seed 2026 --save-flash1 "$work/flash1.img" --save-flash2 "$work/flash2.img"
        drive 'WindowLink.DumpsAllThreeRegions*'
        stop_sim
        same "$work/системный.bin" "$work/flash1.img" 0 || fail "System differs from the phone's"
        same "$work/image.bin" "$work/flash2.img" 0 || fail "Image differs from the phone's"
        same "$work/data.bin" "$work/flash2.img" $((0x500000)) || fail "Data differs from the phone's"
        [ "$(stat -c %s "$work/системный.bin")" -eq $((0x800000)) ] || fail "System is not 8 MiB"
        (cd "$work" && sha256sum -c --quiet "системный.bin.sha256" image.bin.sha256 data.bin.sha256) ||
            fail "a .sha256 beside a dump does not check"
        # The second close saved every key in its place; LastTab (absent) is added where it goes.
        settings_are "[Settings]" "Language=0" "State=7" "ComPort=$n" "ComSpeed=460800" \
            "BlockSize=8192" "LastTab=0" "[Dumper]" "FileName1=системный.bin" \
            "FileName2=image.bin" "FileName3=data.bin" "[Flasher]" "FileName1=dump1.bin" \
            "FileName2=dump2.bin" "FileName3=dump3.bin"
        ;;
    flash_verify_backup)
        start_sim --seed 2026 --save-flash1 "$work/flash1.img" --save-flash2 "$work/flash2.img"
        stop_sim
        dd if="$work/flash2.img" of="$work/data-old.bin" bs=1M skip=5 count=3 status=none
        head -c 524288 "$work/data-old.bin" | LC_ALL=C tr '\000-\377' '\001-\377\000' \
            >"$work/data-new.bin"
        mkdir "$work/сохранено"
        ini "[Settings]" "Language=0" "State=4" "ComPort=$n" "ComSpeed=460800" "BlockSize=8192" \
            "LastTab=0" "[Flasher]" "FileName3=data-new.bin" "[Warning]" "Hide4=1" "Hide6=1" \
            "[Quorlan]" "VerifyAfterFlash=1" "BackupFirst=1" \
            "BackupFolder=$(winpath "$work/сохранено")"
        start_sim --flash1 "$work/flash1.img" --flash2 "$work/flash2.img" \
            --save-flash2 "$work/flash2-after.img"
        drive 'WindowLink.FlashesWithVerify*'
        stop_sim
        same "$work/data-new.bin" "$work/flash2-after.img" $((0x500000)) ||
            fail "the phone's Data region does not hold the file"
        backup=$(ls "$work/сохранено"/*.bin)
        same "$backup" "$work/data-old.bin" 0 || fail "the backup is not what the flash overwrote"
        (cd "$work/сохранено" && sha256sum -c --quiet ./*.sha256) || fail "the backup's .sha256"
        ;;
    fastest)
        ini "[Settings]" "Language=0" "State=4" "ComPort=$n" "ComSpeed=115200" "BlockSize=1024" \
            "LastTab=1" "[Dumper]" "FileName3=data.bin" "[Warning]" "Hide4=1" "Hide6=1" \
            "[Quorlan]" "FastestSpeed=1"
        start_sim --seed 2026 --garble-above 230400 --garble-from-block 70 \
            --save-flash2 "$work/flash2.img"
        drive 'WindowLink.FastestSteps*'
        stop_sim
        same "$work/data.bin" "$work/flash2.img" $((0x500000)) || fail "Data differs from the phone's"
        [ "$(stat -c %s "$work/data.bin")" -eq $((0x300000)) ] || fail "Data is not 3 MiB"
        grep -q "^FastestSpeed=1" "$work/quorlan.ini" || fail "FastestSpeed was not kept"
        ;;
    disconnect_resume)
        ini "[Settings]" "Language=0" "State=1" "ComPort=$n" "ComSpeed=460800" "BlockSize=1024" \
            "LastTab=1" "[Dumper]" "FileName1=system.bin" "[Warning]" "Hide4=1" "Hide6=1"
        # At the line's own speed the dump is surely still running when it is stopped.
        start_sim --pace --seed 2026 --save-flash1 "$work/flash1.img"
        drive 'WindowLink.StopQuestion*'
        stop_sim
        same "$work/system.bin.part" "$work/flash1.img" 0 || fail "the kept part differs"
        # The next start continues it, on the same phone at full speed.
        start_sim --flash1 "$work/flash1.img"
        drive 'WindowLink.TheStoppedDumpResumes*'
        stop_sim
        same "$work/system.bin" "$work/flash1.img" 0 || fail "the resumed dump differs"
        [ "$(stat -c %s "$work/system.bin")" -eq $((0x800000)) ] || fail "System is not 8 MiB"
        [ -e "$work/system.bin.part" ] && fail "the .part was left behind"
        ;;
    waiting)
        ini "[Settings]" "Language=0" "State=1" "ComPort=$n" "ComSpeed=460800" "BlockSize=1024" \
            "[Warning]" "Hide4=1" "Hide6=1"
        start_silent_phone
        drive 'WindowStatus.*'
        ;;
    plan_*)
        # One row of the job plan's table: the same problems and questions as the plan gives.
        start_sim --seed 2026 --save-flash1 "$work/flash1.img" --save-flash2 "$work/flash2.img"
        stop_sim
        start_sim --flash1 "$work/flash1.img" --flash2 "$work/flash2.img"
        QUORLAN_PLAN_CASE=${name#plan_} drive 'WindowPlan.*'
        ;;
    *)
        echo "window_wine.sh: no case $name" >&2
        exit 2
        ;;
esac
stop_sim
echo "window case $name passed"
