#!/usr/bin/env bash
# The Debian package behind `./dev package` (and the test quorlan_package): builds
# quorlan_<version>_<arch>.deb with CPack from a built tree, then checks it:
#   1. its name, its dependencies (computed from the binaries: run-time packages only) and its
#      exact file list;
#   2. lintian, desktop-file-validate and appstreamcli validate --no-net report no errors; the
#      man pages render without a warning and list every option of --help; the completion
#      offers every option of --help;
#   3. installed into a temporary root (dpkg-deb -x): RUNPATH $ORIGIN, quorlan-cli --version,
#      quorlan --help and --version without a display, the Russian texts found through the
#      link in bin, the demo (dump, flash, verify) run with the installed quorlan-cli and
#      quorlan-sim, and the window started as the desktop entry starts it, which makes its
#      folder ~/Quorlan and keeps its settings there;
#   4. installed and removed with dpkg in a temporary root (dpkg --root): nothing is left.
#   scripts/package.sh BUILD_DIR
# The package stays in BUILD_DIR/package/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: scripts/package.sh BUILD_DIR}" && pwd)
started=$SECONDS

fail() {
    echo "package: FAILED: $*" >&2
    exit 1
}

missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps file lintian desktop-file-validate appstreamcli man \
    readelf; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    fail "missing ${missing[*]}: install dpkg-dev file lintian desktop-file-utils appstream man-db (./dev package does)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorlan-package.XXXXXX")
window_pid=""
cleanup() {
    if [ -n "$window_pid" ]; then
        kill "$window_pid" 2>/dev/null || true
        wait "$window_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# ---- 1. Build the package.
echo "== package: cpack"
rm -rf "$build/package"
(cd "$build" && cpack --config CPackConfig.cmake) >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb="$build/package/quorlan_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$build/package")"
echo "   $deb ($(stat -c %s "$deb") bytes)"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "   Depends: $depends"
for needed in libc6 libqt6widgets6 libudev1 libcanberra0; do
    [[ ", $depends," == *", $needed "* ]] || fail "Depends lacks $needed"
done
for name in $(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}'); do
    case $name in
        *-dev | cmake | ninja-build | g++* | gcc* | clang* | googletest | lintian)
            fail "Depends names a build or test package: $name" ;;
    esac
done

# Every file and link the package holds (directories aside), and nothing else.
expected="./usr/bin/quorlan -> ../libexec/quorlan/quorlan
./usr/bin/quorlan-cli -> ../libexec/quorlan/quorlan-cli
./usr/bin/quorlan-sim -> ../libexec/quorlan/quorlan-sim
./usr/lib/udev/rules.d/60-quorlan.rules
./usr/libexec/quorlan/Quorlan.lng
./usr/libexec/quorlan/quorlan
./usr/libexec/quorlan/quorlan-cli
./usr/libexec/quorlan/quorlan-sim
./usr/share/applications/org.quorlan.Quorlan.desktop
./usr/share/bash-completion/completions/quorlan-cli
./usr/share/doc/quorlan/README.md
./usr/share/doc/quorlan/changelog.gz
./usr/share/doc/quorlan/copyright
./usr/share/icons/hicolor/256x256/apps/org.quorlan.Quorlan.png
./usr/share/icons/hicolor/scalable/apps/org.quorlan.Quorlan.svg
./usr/share/lintian/overrides/quorlan
./usr/share/man/man1/quorlan-cli.1.gz
./usr/share/man/man1/quorlan-sim.1.gz
./usr/share/man/man1/quorlan.1.gz
./usr/share/metainfo/org.quorlan.Quorlan.metainfo.xml"
actual=$(dpkg-deb -c "$deb" | grep -v '^d' | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' |
    LC_ALL=C sort)
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2 || true
    fail "the file list differs (< expected, > in the package)"
fi
echo "   file list: $(wc -l <<<"$actual") files and links, as expected"

# ---- 2. The checkers.
echo "== package: lintian"
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian reports errors"
fi
sed 's/^/   /' "$work/lintian.log"

inst="$work/root"
dpkg-deb -x "$deb" "$inst"
desktop="$inst/usr/share/applications/org.quorlan.Quorlan.desktop"
metainfo="$inst/usr/share/metainfo/org.quorlan.Quorlan.metainfo.xml"
echo "== package: desktop-file-validate and appstreamcli"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
sed 's/^/   /' "$work/appstream.log"

bin="$inst/usr/bin"
echo "== package: man pages and completion"
options_of() { # help text on stdin: every long option it names, sorted
    grep -o -- '--[a-z][a-z0-9-]*' | LC_ALL=C sort -u
}
for page in quorlan quorlan-cli quorlan-sim; do
    file="$inst/usr/share/man/man1/$page.1.gz"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 \
        >/dev/null) || fail "man cannot render $page.1"
    [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$file" 2>/dev/null | col -b)
    for option in $("$bin/$page" --help | options_of); do
        grep -q -- "$option\b" <<<"$text" || fail "$page.1 does not name $option"
    done
done
cli_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$inst/usr/share/man/man1/quorlan-cli.1.gz" | col -b)
exit_status=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$cli_page")
for status in 0 1 2 130; do
    grep -q "^ *$status  *[A-Z]" <<<"$exit_status" || fail "quorlan-cli.1 does not explain exit status $status"
done
completion="$inst/usr/share/bash-completion/completions/quorlan-cli"
complete_words() { # words on the line so far, the word being completed
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quorlan_cli
             printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" quorlan-cli "$@"
}
offered=$( (complete_words --; complete_words dump --; complete_words flash --) | LC_ALL=C sort -u)
[ "$offered" = "$("$bin/quorlan-cli" --help | options_of)" ] ||
    fail "the completion offers $(echo $offered), --help names $(echo $("$bin/quorlan-cli" --help | options_of))"
[ "$(complete_words --speed "" | xargs)" = "115200 230400 460800" ] ||
    fail "the completion offers no speeds after --speed"

# ---- 3. The installed programs.
echo "== package: the installed programs"
for program in quorlan quorlan-cli quorlan-sim; do
    real=$(readlink -f "$bin/$program")
    [ "$real" = "$inst/usr/libexec/quorlan/$program" ] || fail "$bin/$program leads to $real"
done
# The two that load the language module find it through RUNPATH $ORIGIN (the simulator loads none).
for program in quorlan quorlan-cli; do
    readelf -d "$bin/$program" | grep -q 'RUNPATH.*\[\$ORIGIN\]' ||
        fail "$program lacks RUNPATH \$ORIGIN"
done
[ "$("$bin/quorlan-cli" --version)" = "quorlan-cli $version (built Jul 13 2005)" ] ||
    fail "quorlan-cli --version says: $("$bin/quorlan-cli" --version)"
echo "   $("$bin/quorlan-cli" --version)"
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
[ "$("${no_display[@]}" "$bin/quorlan" --version)" = "quorlan $version (built Jul 13 2005)" ] ||
    fail "quorlan --version without a display"
"${no_display[@]}" "$bin/quorlan" --help | grep -q -- '--user-folder' ||
    fail "quorlan --help without a display"
# The Russian texts come from Quorlan.lng beside the real file, reached through the link.
mkdir "$work/russian"
"$bin/quorlan-sim" --make-res "$work/russian/Quorlan.res" >/dev/null
russian=$(cd "$work/russian" && "$bin/quorlan-cli" --lang ru --no-color \
    --port /dev/nonexistent-tty connect 2>&1 || true)
grep -q "Используем /dev/nonexistent-tty" <<<"$russian" ||
    fail "quorlan-cli --lang ru found no Russian texts: $russian"
echo "   Quorlan.lng found through $bin/quorlan-cli"

echo "== package: the demo with the installed quorlan-cli and quorlan-sim"
QUORLAN_BIN="$bin" "$root/scripts/demo.sh" >"$work/demo.log" 2>&1 ||
    { cat "$work/demo.log" >&2; fail "the demo with the installed programs"; }
grep -E "equal the phone's flash|is in the phone's Data region" "$work/demo.log" | sed 's/^ */   /'

echo "== package: the window as the desktop entry starts it"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = "quorlan --user-folder" ] || fail "the desktop entry runs: $exec_line"
read -r -a command <<<"$exec_line"
mkdir -p "$work/home" "$work/elsewhere"
(cd "$work/elsewhere" && HOME="$work/home" QT_QPA_PLATFORM=offscreen PATH="$bin:$PATH" \
    exec "${command[@]}") >"$work/window.log" 2>&1 &
window_pid=$!
# The first thing a start does is store the language in its settings file.
deadline=$((SECONDS + 30))
until [ -s "$work/home/Quorlan/quorlan.ini" ]; do
    kill -0 "$window_pid" 2>/dev/null || { cat "$work/window.log" >&2; fail "the window ended"; }
    [ "$SECONDS" -lt "$deadline" ] || fail "no ~/Quorlan/quorlan.ini within 30 s"
    sleep 0.1
done
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
window_pid=""
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the window wrote into the folder it was started in"
echo "   ~/Quorlan made, $(head -c 60 "$work/home/Quorlan/quorlan.ini" | tr '\n' ' ')kept there"

# ---- 4. dpkg install and removal in a root of its own.
echo "== package: dpkg -i and dpkg -r in a temporary root"
droot="$work/dpkg-root"
mkdir -p "$droot/var/lib/dpkg/info" "$droot/var/lib/dpkg/updates"
touch "$droot/var/lib/dpkg/status"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
# The dependencies are not installed in the empty root: checked above instead.
"${as_root[@]}" dpkg --root="$droot" --force-depends --force-not-root -i "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[ "$(dpkg --root="$droot" -s quorlan | sed -n 's/^Status: //p')" = "install ok installed" ] ||
    fail "dpkg does not list quorlan as installed"
[ -x "$droot/usr/bin/quorlan-cli" ] || fail "dpkg -i installed no quorlan-cli"
"${as_root[@]}" dpkg --root="$droot" --force-not-root -r quorlan >>"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
left=$(cd "$droot" && find . -path ./var/lib/dpkg -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "dpkg -r left: $left"
echo "   installed, then removed without a trace"

echo "== package: $deb passed its checks in $((SECONDS - started)) s"
