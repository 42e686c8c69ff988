#!/usr/bin/env bash
# The MSI under Wine, from a first installation to the uninstallation, in the prefix that
# scripts/wine.sh set up:
#
#   msi_wine.sh RUN COMn MSI NEXT-MSI QUORLAN-SIM SHORTCUT-INFO.EXE
#
# msiexec /i /qn installs per user into %LOCALAPPDATA%\Programs\Quorlan, with the files the MSI
# holds, byte for byte; the Start menu entry starts quorlan.exe
# --user-folder in the program folder; the program folder is in the user's PATH, so that a new
# console finds quorlan-cli; the installed quorlan-cli.exe dumps the simulator's flash byte-exact
# into the user's folder Documents\Quorlan; NEXT-MSI (the same source, a higher version) replaces
# the installation in place, leaving one entry in the installed programs; msiexec /x removes the
# program files, the entry, the PATH entry and the Start menu entry, and leaves the user's folder
# with its dump and settings file as they were. It prints how long each msiexec took.
set -Eeuo pipefail
# A step that fails without a message of its own (a Wine call inside a command substitution, say)
# still says which it was.
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wine.sh
source "$here/../../scripts/wine.sh"
# shellcheck source=sim_port.sh
source "$here/sim_port.sh"

run=$1 port=$2 msi=$3 next_msi=$4 sim=$5 shortcut_info=$6
prefix=$(wine_prefix_of "$run")
n=${port#COM}
link="$prefix/com$n"
work="$prefix/drive_c/quorlan-msi"

fail() {
    echo "FAILED: $*" >&2
    for log in "$work"/*.log "$work"/*.txt; do
        [ -s "$log" ] || continue
        echo "--- ${log##*/} (end):" >&2
        iconv -f UTF-16LE -t UTF-8 "$log" 2>/dev/null | tail -n 25 >&2 || tail -n 25 "$log" >&2
    done
    stop_sim
    exit 1
}

# A Windows program of the prefix; its output (both streams) without carriage returns. A program
# that fails says so on stderr as well, with what it printed: most calls are inside a command
# substitution, which would swallow both.
win() {
    local out rc=0
    out=$(wine_exec "$prefix" "$@" | tr -d '\r') || rc=$?
    printf '%s\n' "$out"
    [ "$rc" -eq 0 ] || echo "wine $* failed (status $rc): $out" >&2
    return "$rc"
}

# What the prefix says of itself (a folder's name, by cmd or winepath): asked a second time when
# Wine fails the first, as it did once at the start of a CI run for no reason this test could see
# (the failure is said on stderr either way). The installer's and the program's runs are never
# repeated.
win_query() {
    local out
    if out=$(win "$@"); then
        printf '%s\n' "$out"
        return 0
    fi
    echo "asking again: $*" >&2
    win "$@"
}

# A Windows path of the prefix as a Unix path.
unix_path() {
    win_query winepath -u "$1"
}

# A value of a table of the MSI (msiinfo export: a header of three lines, then tab-separated rows).
msi_property() { # msi name
    msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}

# The installed programs named Quorlan: the Uninstall keys of the machine and of the user (a
# per-user product is the user's on Windows; Wine keeps it in the machine's), as "KEY VERSION".
installed_entries() {
    local root
    for root in HKLM HKCU; do
        # A key that does not exist is no entry.
        { win reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null ||
            true; } |
            awk '/^HKEY_/ { key = $0; name = ""; version = "" }
                 $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
                 $1 == "DisplayVersion" { sub(/^ *DisplayVersion +REG_SZ +/, ""); version = $0 }
                 name == "Quorlan" && version != "" { print key, version; name = "" }'
    done
}

user_path() {
    { win reg query 'HKCU\Environment' /v Path 2>/dev/null || true; } |
        sed -n 's/^ *Path *REG_[A-Z_]*SZ *//p'
}

# Seconds (with a decimal) that a command took, in $took.
timed() {
    local started ended
    started=$(date +%s%N)
    "$@"
    ended=$(date +%s%N)
    took=$(awk -v ns=$((ended - started)) 'BEGIN { printf "%.1f", ns / 1e9 }')
}

msiexec_rc=0
msiexec() { # /i|/x MSI-NAME log-name
    msiexec_rc=0
    wine_exec "$prefix" msiexec "$1" "C:\\quorlan-msi\\$2" /qn /l*v "C:\\quorlan-msi\\$3" \
        >"$work/msiexec.txt" 2>&1 || msiexec_rc=$?
}

rm -rf "$work"
mkdir -p "$work"
cp "$msi" "$work/"
cp "$next_msi" "$work/"
msi_name=${msi##*/}
next_name=${next_msi##*/}
version=$(msi_property "$msi" ProductVersion)
next_version=$(msi_property "$next_msi" ProductVersion)
[ -n "$version" ] && [ -n "$next_version" ] || fail "no ProductVersion in the MSIs"

local_app_data_win=$(win_query cmd /c 'echo %LOCALAPPDATA%')
local_app_data=$(unix_path "$local_app_data_win")
app_data=$(unix_path "$(win_query cmd /c 'echo %APPDATA%')")
documents_win=$(win_query cmd /c 'echo %USERPROFILE%\Documents')
documents=$(unix_path "$documents_win")
install_win="$local_app_data_win\\Programs\\Quorlan"
install="$local_app_data/Programs/Quorlan"
start_menu_entry="$app_data/Microsoft/Windows/Start Menu/Programs/Quorlan.lnk"
# Never the real home folder (scripts/wine.sh makes Documents a folder of the prefix).
case "$(realpath "$documents")" in
    "$(realpath "$prefix")"/*) ;;
    *) fail "Documents ($documents) is outside the prefix" ;;
esac
[ -z "$(installed_entries)" ] || fail "Quorlan is installed before the test: $(installed_entries)"
[ ! -e "$install" ] || fail "$install exists before the test"

# What the MSI holds, as the installation should lay it out.
msiextract -C "$work/expected" "$msi" >/dev/null || fail "msiextract $msi_name"
expected="$work/expected/Programs/Quorlan"
[ -f "$expected/quorlan-cli.exe" ] || fail "the MSI holds no Programs/Quorlan/quorlan-cli.exe"
[ -f "$expected/quorlan.exe" ] || fail "the MSI holds no Programs/Quorlan/quorlan.exe"

# --- install
timed msiexec /i "$msi_name" install.log
install_took=$took
[ "$msiexec_rc" -eq 0 ] || fail "msiexec /i $msi_name: status $msiexec_rc"
[ -d "$install" ] || fail "no $install"
(cd "$expected" && find . -type f | sort) >"$work/expected.txt"
(cd "$install" && find . -type f | sort) >"$work/installed.txt"
cmp -s "$work/expected.txt" "$work/installed.txt" ||
    fail "the installed files are not the MSI's: $(diff "$work/expected.txt" "$work/installed.txt" | tr '\n' ' ')"
while IFS= read -r f; do
    cmp -s "$expected/$f" "$install/$f" || fail "$f differs from the MSI's"
done <"$work/expected.txt"
entries=$(installed_entries)
[ "$(printf '%s\n' "$entries" | grep -c .)" -eq 1 ] || fail "installed programs: '$entries'"
case "$entries" in *" $version") ;; *) fail "the installed entry is not $version: $entries" ;; esac
echo "installed $version into $install_win"

# --- the Start menu entry
[ -f "$start_menu_entry" ] || fail "no Start menu entry $start_menu_entry"
win "$shortcut_info" "$(win winepath -w "$start_menu_entry")" >"$work/shortcut.txt" ||
    fail "the Start menu entry cannot be read"
# A folder may be stored with a separator at its end.
field() { sed -n "s/^$1=//p" "$work/shortcut.txt" | sed 's/\\$//'; }
[ "$(field target)" = "$install_win\\quorlan.exe" ] ||
    fail "the entry starts '$(field target)', not $install_win\\quorlan.exe"
[ "$(field arguments)" = "--user-folder" ] || fail "the entry's arguments are '$(field arguments)'"
[ "$(field folder)" = "$install_win" ] || fail "the entry starts in '$(field folder)'"
echo "Start menu entry: $(tr '\n' ' ' <"$work/shortcut.txt")"

# --- a new console finds quorlan-cli through the user's PATH
case ";$(user_path);" in
    *";$install_win\\;"* | *";$install_win;"*) ;;
    *) fail "the user's PATH does not hold $install_win: $(user_path)" ;;
esac
answer=$(cd "$work" && win cmd /c 'cd /d C:\ && quorlan-cli --version') ||
    fail "quorlan-cli --version in a new console: $answer"
case "$answer" in
    "quorlan-cli $version "*) ;;
    *) fail "quorlan-cli --version in a new console said: $answer" ;;
esac
echo "a new console: $answer"

# --- the installed quorlan-cli.exe makes the user's folder and dumps into it, byte-exact
user_folder="$documents/Quorlan"
[ ! -e "$user_folder" ] || fail "$user_folder exists before the test"
(cd "$work" && win "$install_win\\quorlan-cli.exe" --user-folder ports) >"$work/ports.txt" 2>&1 ||
    fail "quorlan-cli --user-folder ports"
[ -d "$user_folder" ] || fail "quorlan-cli --user-folder made no Documents\\Quorlan"
"$sim" --make-res "$user_folder/Quorlan.res" --seed 1 >/dev/null
printf '[Settings]\r\nLanguage=0\r\nBlockSize=8192\r\n' >"$user_folder/quorlan.ini"
sim_res="$user_folder/Quorlan.res" start_sim --seed 2026 --save-flash2 "$work/flash2.img"
rc=0
(
    cd "$work"
    wine_env "$prefix"
    exec "$WINE_LOADER" "$install/quorlan-cli.exe" --user-folder --port "$port" --speed 460800 \
        --wait 30 --no-color dump --data data.bin >"$work/cli.txt" 2>&1 </dev/null
) || rc=$?
stop_sim
[ "$rc" -eq 0 ] || fail "the installed quorlan-cli.exe: status $rc"
size=$(stat -c %s "$user_folder/data.bin")
[ "$size" -eq $((0x300000)) ] || fail "data.bin holds $size bytes, not the 3 MiB of Data"
cmp -s -n "$size" -i "0:$((0x500000))" "$user_folder/data.bin" "$work/flash2.img" ||
    fail "data.bin differs from the phone's Data region"
(cd "$user_folder" && sha256sum data.bin data.bin.sha256 quorlan.ini Quorlan.res) >"$work/user.sha256"
grep -q "block 8192 bytes" "$work/cli.txt" || fail "the run did not take the user's quorlan.ini"
[ ! -e "$work/data.bin" ] || fail "the dump went into the current folder"
echo "the installed quorlan-cli.exe --user-folder dumped Data byte-exact into Documents\\Quorlan"

# --- the higher version replaces the installation in place
timed msiexec /i "$next_name" upgrade.log
upgrade_took=$took
[ "$msiexec_rc" -eq 0 ] || fail "msiexec /i $next_name: status $msiexec_rc"
entries=$(installed_entries)
[ "$(printf '%s\n' "$entries" | grep -c .)" -eq 1 ] ||
    fail "after the upgrade, installed programs: '$entries'"
case "$entries" in *" $next_version") ;; *) fail "the installed entry is not $next_version: $entries" ;; esac
(cd "$install" && find . -type f | sort) >"$work/installed.txt"
cmp -s "$work/expected.txt" "$work/installed.txt" || fail "after the upgrade the files are not the MSI's"
[ "$(user_path | tr ';' '\n' | grep -c -i -F "$install_win")" -eq 1 ] ||
    fail "after the upgrade the user's PATH holds the program folder not once: $(user_path)"
(cd "$user_folder" && sha256sum -c --quiet "$work/user.sha256") ||
    fail "the upgrade changed the user's folder"
echo "upgraded in place to $next_version: $entries"

# --- uninstall
timed msiexec /x "$next_name" uninstall.log
uninstall_took=$took
[ "$msiexec_rc" -eq 0 ] || fail "msiexec /x $next_name: status $msiexec_rc"
[ -z "$(installed_entries)" ] || fail "still installed: $(installed_entries)"
if [ -d "$install" ]; then
    fail "$install is still there: $(ls -A "$install" | tr '\n' ' ')"
fi
[ ! -e "$start_menu_entry" ] || fail "the Start menu entry is still there"
case ";$(user_path);" in
    *"$install_win"*) fail "the user's PATH still holds the program folder: $(user_path)" ;;
esac
win reg query 'HKCU\Software\Quorlan' >/dev/null 2>&1 && fail "HKCU\\Software\\Quorlan is left"
(cd "$user_folder" && sha256sum -c --quiet "$work/user.sha256") ||
    fail "the uninstallation changed the user's folder"
[ "$(ls -A "$user_folder" | LC_ALL=C sort | tr '\n' ' ')" = "Quorlan.res data.bin data.bin.sha256 quorlan.ini " ] ||
    fail "the user's folder holds: $(ls -A "$user_folder" | tr '\n' ' ')"
echo "uninstalled; the user's folder kept its dump and settings file"

echo "MSI $(stat -c %s "$msi") bytes; under Wine: install ${install_took} s," \
    "upgrade ${upgrade_took} s, uninstall ${uninstall_took} s"
rm -rf "$work" "$user_folder"
echo "msi: passed"
