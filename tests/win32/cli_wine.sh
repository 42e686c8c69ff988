#!/usr/bin/env bash
# quorlan-cli.exe under Wine against quorlan-sim (the Linux program) on a COM port that Wine maps
# to the simulator's pseudo-terminal. One case a run; CTest runs each in the prefix that
# scripts/wine.sh set up, on a COM port of its own:
#
#   cli_wine.sh CASE RUN COMn QUORLAN-CLI.EXE QUORLAN-SIM
#
# Every case works in a folder with a Cyrillic name (…/Иван/…), so the loader file, the dumps,
# their .part and .sha256 and the flash files all go through wide names. Bytes are compared with
# the simulator's flash as it saves it when it ends.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wine.sh
source "$here/../../scripts/wine.sh"
# shellcheck source=sim_port.sh
source "$here/sim_port.sh"

name=$1 run=$2 port=$3 exe=$4 sim=$5
prefix=$(wine_prefix_of "$run")
n=${port#COM}
work="$prefix/drive_c/users/Иван/$name"
rm -rf "$work"
mkdir -p "$work"
link="$prefix/com$n"

fail() {
    echo "FAILED ($name): $*" >&2
    for f in out err sim; do
        if [ -s "$work/$f.txt" ]; then
            echo "--- $f.txt:" >&2
            tail -n 30 "$work/$f.txt" >&2
        fi
    done
    stop_sim
    exit 1
}

speed=460800
block=1024
# Runs quorlan-cli.exe in the working folder; its status in $rc, its output in out.txt, err.txt.
cli() {
    rc=0
    (
        cd "$work"
        wine_env "$prefix"
        exec "$WINE_LOADER" "$exe" --port "$port" --speed "$speed" \
            --block "$block" --wait 30 --quiet --no-color "$@" \
            >"$work/out.txt" 2>"$work/err.txt" </dev/null
    ) || rc=$?
}

# same FILE IMAGE OFFSET: FILE equals IMAGE's bytes from OFFSET on, for FILE's length.
same() {
    local size
    size=$(stat -c %s "$1")
    cmp -s -n "$size" -i "0:$3" "$1" "$2"
}

expect_rc() { # status
    [ "$rc" -eq "$1" ] || fail "exit status $rc, expected $1"
}

"$sim" --make-res "$work/Quorlan.res" --seed 1 >/dev/null

dump_all() { # block size
    block=$1
    start_sim --seed 2026 --save-flash1 "$work/flash1.img" --save-flash2 "$work/flash2.img"
    cli dump --system "системный.bin" --image image.bin --data data.bin
    stop_sim
    expect_rc 0
    same "$work/системный.bin" "$work/flash1.img" 0 || fail "System differs from the phone's"
    same "$work/image.bin" "$work/flash2.img" 0 || fail "Image differs from the phone's"
    same "$work/data.bin" "$work/flash2.img" $((0x500000)) || fail "Data differs from the phone's"
    [ "$(stat -c %s "$work/системный.bin")" -eq $((0x800000)) ] || fail "System is not 8 MiB"
    (cd "$work" && sha256sum -c --quiet "системный.bin.sha256" image.bin.sha256 data.bin.sha256) ||
        fail "a .sha256 beside a dump does not check"
    ls "$work"/*.part >/dev/null 2>&1 && fail "a .part was left behind"
    return 0
}

case "$name" in
    dump_1024) dump_all 1024 ;;
    dump_8192) dump_all 8192 ;;
    flash_verify_backup)
        start_sim --seed 2026 --save-flash1 "$work/flash1.img" --save-flash2 "$work/flash2.img"
        stop_sim
        dd if="$work/flash2.img" of="$work/data-old.bin" bs=1M skip=5 count=3 status=none
        LC_ALL=C tr '\000-\377' '\001-\377\000' <"$work/data-old.bin" >"$work/data-new.bin"
        mkdir "$work/сохранено"
        start_sim --flash1 "$work/flash1.img" --flash2 "$work/flash2.img" \
            --save-flash2 "$work/flash2-after.img"
        cli flash --data data-new.bin --verify --backup "сохранено"
        stop_sim
        expect_rc 0
        same "$work/data-new.bin" "$work/flash2-after.img" $((0x500000)) ||
            fail "the phone's Data region is not the file"
        same "$work/data-old.bin" "$work/flash2-after.img" $((0x500000)) &&
            fail "the flash changed nothing"
        backup=$(ls "$work/сохранено"/data-*.bin)
        cmp -s "$backup" "$work/data-old.bin" || fail "the backup is not the Data region as it was"
        (cd "$work/сохранено" && sha256sum -c --quiet ./*.sha256) || fail "the backup's .sha256"
        grep -q "OK" "$work/out.txt" || fail "no verify line says OK"
        ;;
    interrupt_resume)
        # Ctrl-C mid-dump: Wine turns the SIGINT of its process into the console's CTRL_C_EVENT.
        start_sim --seed 2026 --save-flash1 "$work/flash1.img"
        (
            cd "$work"
            wine_env "$prefix"
            exec "$WINE_LOADER" "$exe" --port "$port" --speed "$speed" --block "$block" \
                --wait 30 --quiet --no-color dump --system system.bin \
                >"$work/out.txt" 2>"$work/err.txt" </dev/null
        ) &
        pid=$!
        deadline=$((SECONDS + 60))
        until [ "$(stat -c %s "$work/system.bin.part" 2>/dev/null || echo 0)" -ge 1048576 ]; do
            kill -0 "$pid" 2>/dev/null || fail "quorlan-cli ended before it was interrupted"
            [ $SECONDS -lt $deadline ] || fail "no 1 MiB in system.bin.part within 60 s"
            sleep 0.02
        done
        kill -INT "$pid"
        rc=0
        wait "$pid" || rc=$?
        stop_sim
        expect_rc 130
        [ -f "$work/system.bin.part" ] && [ -f "$work/system.bin.part.info" ] ||
            fail "the .part and its record were not kept"
        [ -e "$work/system.bin" ] && fail "an interrupted dump made system.bin"
        kept=$(stat -c %s "$work/system.bin.part")
        [ "$kept" -lt $((0x800000)) ] || fail "the interrupted dump is whole"
        grep -q "stopped as asked" "$work/err.txt" || fail "no line says it stopped"
        start_sim --seed 2026
        cli dump --system system.bin --resume
        stop_sim
        expect_rc 0
        grep -q "resumed at" "$work/out.txt" || fail "the log does not say where it resumed"
        same "$work/system.bin" "$work/flash1.img" 0 || fail "the resumed System differs"
        [ "$(stat -c %s "$work/system.bin")" -eq $((0x800000)) ] || fail "System is not 8 MiB"
        echo "interrupted after $kept bytes, resumed, byte-exact"
        ;;
    pulled_cable)
        # The far end closes mid-dump, as a USB adapter pulled out: one line, exit 1, and the
        # earlier dump stays as it was although the run was told it may replace it.
        printf 'an earlier good dump\n' >"$work/system.bin"
        cp "$work/system.bin" "$work/earlier.bin"
        start_sim --seed 2026 --hangup-after 2000000
        cli dump --system system.bin --overwrite
        stop_sim
        expect_rc 1
        cmp -s "$work/system.bin" "$work/earlier.bin" || fail "the earlier dump was changed"
        [ -s "$work/system.bin.part" ] || fail "what arrived was not kept in system.bin.part"
        last=$(tail -n 1 "$work/err.txt")
        case "$last" in
            "quorlan-cli: failed: "*) ;;
            *) fail "the last line is not the failure: $last" ;;
        esac
        [ "$(grep -c 'failed:' "$work/err.txt")" -eq 1 ] || fail "more than one failed: line"
        ;;
    missing_port)
        port=COM29  # mapped to nothing: Wine looks for the machine's /dev/ttyS28
        cli connect
        expect_rc 1
        grep -q "COM29: no such device (no such port)" "$work/out.txt" "$work/err.txt" ||
            fail "no line names COM29 as missing"
        ;;
    russian)
        # A Russian locale gives the ANSI code page 1251 under Wine (measured here: LC_ALL, not
        # LANG alone): a first start (no settings file) chooses Russian and loads Quorlan.lng
        # from beside the program.
        export QUORLAN_WINE_LOCALE=ru_RU.UTF-8
        start_sim --seed 2026
        cli connect
        stop_sim
        expect_rc 0
        grep -q "Language=1251" "$work/quorlan.ini" 2>/dev/null && fail "quorlan-cli wrote the settings"
        grep -q "Телефон переведен в режим загрузки!" "$work/out.txt" || fail "the log is not in Russian"
        ;;
    faults)
        # A few of the simulator's faults in each phase, as the Linux fault matrix runs them:
        # NAME | quorlan-sim options | command | exit status | a report site of the log
        head -c 20000 /dev/urandom >"$work/data-in.img"
        while IFS='|' read -r fault options command status site; do
            [ -n "$fault" ] || continue
            rm -f "$work"/*.bin "$work"/*.part "$work"/*.info "$work"/*.sha256
            # shellcheck disable=SC2086
            start_sim --seed 7 $options
            # shellcheck disable=SC2086
            cli $command
            stop_sim
            [ "$rc" -eq "$status" ] || fail "$fault: exit status $rc, expected $status"
            if [ -n "$site" ]; then
                grep -q "($site)" "$work/out.txt" || fail "$fault: no report ($site)"
            fi
            echo "$fault: exit $rc${site:+, ($site)}"
        done <<'TABLE'
boot_no_ok|--no-ok|connect|1|Serial:358
boot_noise|--noise 8|connect|0|
upload_abort|--abort-block 2@0x14|connect|1|Serial_XM:173
dump_crc_once|--crc-block 2@0x34|dump --data data.bin|0|Serial_XM:312
dump_abort|--abort-block 2@0x34|dump --data data.bin|1|Serial_XM:326
dump_hang_up|--hangup-after 300000|dump --data data.bin|1|Serial:766
flash_nak|--nak-block 2@0x35 --nak-count 2|flash --data data-in.img|0|
flash_abort|--abort-block 3@0x35|flash --data data-in.img|1|
TABLE
        ;;
    *)
        echo "cli_wine.sh: no case $name" >&2
        exit 2
        ;;
esac
rm -rf "$work"
echo "$name: passed"
