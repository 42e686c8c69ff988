#!/usr/bin/env bash
# The pictures of the Windows window in docs/screenshots/, taken under Wine on a virtual X display
# with quorlan-sim as the phone: the main window during a dump, the Flasher page, Options with the
# ports present, the Russian window; and the main window and the dialogs at 150 % and 200 %
# (Wine's LogPixels at 144 and 192 dots per inch), where no control may be cut.
#
#   windows-screenshots.sh BUILD-WINDOWS QUORLAN-SIM OUT-FOLDER
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=wine.sh
source "$here/wine.sh"

build=$1 sim=$2 out=$3
exe="$build/bin/quorlan.exe"
driver="$build/bin/quorlan_window_driver.exe"
mkdir -p "$out"
sim_pid=""

winpath() {
    printf 'Z:%s' "${1//\//\\}"
}

stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}

# shots RUN DPI WORK NAMES [SIM OPTION...]: the pictures NAMES (space-separated) in folder WORK.
shots() {
    local run=$1 dpi=$2 work=$3 names=$4
    shift 4
    local prefix link
    prefix=$(wine_prefix_of "$run")
    # Each picture starts from nothing: no dump cut short before it, to be offered for resuming.
    rm -f "$work"/*.bin "$work"/*.part "$work"/*.part.info "$work"/*.sha256
    link="$prefix/com21"
    rm -f "$link"
    "$sim" --link "$link" --res "$work/Quorlan.res" "$@" >"$work/sim.txt" 2>&1 &
    sim_pid=$!
    until [ -L "$link" ]; do sleep 0.05; done
    (
        cd "$work"
        wine_env "$prefix"
        export QUORLAN_WINDOW_EXE QUORLAN_SHOTS="$names"
        QUORLAN_WINDOW_EXE=$(winpath "$exe")
        exec "$WINE_LOADER" "$driver" --gtest_filter='WindowScreens.*' >"$work/driver.txt" 2>&1
    ) || {
        echo "windows-screenshots: the driver failed:" >&2
        cat "$work/driver.txt" >&2
        stop_sim
        return 1
    }
    stop_sim
    local name suffix=""
    [ "$dpi" -ne 96 ] && suffix="-$((dpi * 100 / 96))"
    for name in $names; do
        convert "$work/$name.bmp" "$out/windows-$name$suffix.png"
        echo "$out/windows-$name$suffix.png"
    done
}

settings() { # work lines...
    local work=$1
    shift
    printf '%s\r\n' "$@" >"$work/quorlan.ini"
}

for dpi in 96 144 192; do
    run="$build/wine-shots-$dpi"
    wine_setup "$run" >/dev/null
    prefix=$(wine_prefix_of "$run")
    wine_env "$prefix"
    "$WINE_LOADER" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        >/dev/null 2>&1
    # No window manager runs on the virtual display: Wine draws the frames and captions itself.
    "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >/dev/null 2>&1
    work="$prefix/drive_c/users/shots"
    mkdir -p "$work"
    "$sim" --make-res "$work/Quorlan.res" --seed 1 >/dev/null
    base=("[Settings]" "State=7" "ComPort=21" "ComSpeed=460800" "BlockSize=1024")
    files=("[Dumper]" "FileName1=system.bin" "FileName2=image.bin" "FileName3=data.bin"
           "[Flasher]" "FileName1=system.bin" "FileName2=image.bin" "FileName3=data-new.bin"
           "[Quorlan]" "VerifyAfterFlash=1" "BackupFirst=1" "BackupFolder=C:\\users\\shots\\saved"
           "[Warning]" "Hide4=1" "Hide6=1")
    if [ "$dpi" -eq 96 ]; then
        settings "$work" "${base[@]}" "Language=0" "LastTab=0" "${files[@]}"
        shots "$run" "$dpi" "$work" "main-flasher options" --seed 2026
        settings "$work" "${base[@]}" "Language=0" "LastTab=1" "${files[@]}"
        shots "$run" "$dpi" "$work" "main-dump" --seed 2026 --pace
        settings "$work" "${base[@]}" "Language=1251" "LastTab=1" "${files[@]}"
        shots "$run" "$dpi" "$work" "main-dump" --seed 2026 --pace
        mv "$out/windows-main-dump.png" "$out/windows-main-dump-russian.png.tmp"
        settings "$work" "${base[@]}" "Language=0" "LastTab=1" "${files[@]}"
        shots "$run" "$dpi" "$work" "main-dump" --seed 2026 --pace
        mv "$out/windows-main-dump-russian.png.tmp" "$out/windows-russian.png"
    else
        settings "$work" "${base[@]}" "Language=0" "LastTab=0"
        shots "$run" "$dpi" "$work" "main-idle options about warning" --seed 2026
        settings "$work" "${base[@]}" "Language=1251" "LastTab=0"
        shots "$run" "$dpi" "$work" "warning" --seed 2026
        mv "$out/windows-warning-$((dpi * 100 / 96)).png" \
            "$out/windows-warning-russian-$((dpi * 100 / 96)).png"
        settings "$work" "${base[@]}" "Language=0" "LastTab=0"
        shots "$run" "$dpi" "$work" "warning" --seed 2026
        # The dialogs side by side in one picture.
        pct=$((dpi * 100 / 96))
        dialogs=()
        for name in options about warning warning-russian; do
            dialogs+=("$out/windows-$name-$pct.png")
        done
        convert "${dialogs[@]}" -background white -splice 12x0 +append \
            "$out/windows-dialogs-$pct.png"
        rm -f "${dialogs[@]}"
        echo "$out/windows-dialogs-$pct.png"
    fi
    wine_teardown "$run"
done
