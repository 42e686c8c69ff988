#!/usr/bin/env bash
# Runs the Windows programs of build-windows/ under Wine (64-bit only: this kernel cannot run
# 32-bit programs, so the 64-bit loader is called directly and Wine's 32-bit side is never
# needed). CTest calls it for the Windows tests; ./dev sources it for the functions.
#
#   wine.sh setup RUN               a fresh prefix in a temporary folder, COM ports mapped, and a
#                                   persistent wineserver; RUN (a folder) remembers where
#   wine.sh run RUN PROGRAM [ARG...]
#   wine.sh run-sim RUN COMn SIM [SIM-OPTION...] -- PROGRAM [ARG...]
#                                   quorlan-sim (the Linux program SIM) plays the phone on a
#                                   pseudo-terminal that the program sees as COMn
#   wine.sh teardown RUN            ends the wineserver and removes the prefix
#
# QUORLAN_WINE_LOCALE=ru_RU.UTF-8 runs a program in that locale: Wine's ANSI code page is then
# 1251. setup compiles the locale into the prefix (LOCPATH), so Unix file names stay UTF-8 in it
# without the machine having the locale installed.
#
# COM ports: the registry key HKLM\Software\Wine\Ports maps COM21 to COM28 to links of our own in
# the prefix's folder, which each run points at its simulator's pseudo-terminal. A link made by
# hand in the prefix's dosdevices folder would not do: Wine replaces it with the machine's real
# /dev/ttyS<n-1>, and a test would write into a real serial port.

WINE_LOADER=${WINE_LOADER:-/usr/lib/wine/wine64}
WINE_SERVER=${WINE_SERVER:-/usr/lib/wine/wineserver}
WINE_FIRST_PORT=21
WINE_LAST_PORT=28

# The environment of every Wine call for the prefix in $1.
wine_env() { # prefix
    export WINEPREFIX=$1
    export WINEARCH=win64
    export WINEDEBUG=-all
    # Unix file names are UTF-8: Wine reads them in the C library's character set, which is
    # ASCII without a UTF-8 locale (and a locale named in LANG, such as ru_RU.UTF-8, that is not
    # installed gives none). A folder such as .../Иван would be lost. The language stays LANG's.
    # A caller that sets LC_CTYPE itself keeps it: Wine takes the ANSI code page from it.
    export LC_CTYPE=${LC_CTYPE:-C.UTF-8}
    if [ -n "${QUORLAN_WINE_LOCALE:-}" ]; then
        export LOCPATH=$1/locale
        export LANG=$QUORLAN_WINE_LOCALE LC_ALL=$QUORLAN_WINE_LOCALE
    fi
    # No menu entries written into the home folder, no offer to install Mono or Gecko.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    # The prefix's own virtual X display, where setup could start one: windows of the programs
    # under test show there, never on the desktop of whoever runs the tests.
    if [ -f "$1/display" ]; then
        DISPLAY=$(cat "$1/display")
        export DISPLAY
    fi
}

# A virtual X display for the prefix's windows (Debian package xvfb), its name kept in the prefix.
wine_start_display() { # prefix
    local prefix=$1 fifo number
    command -v Xvfb >/dev/null || return 0
    fifo="$prefix/display.fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$fifo" >"$prefix/xvfb.log" 2>&1 &
    echo $! >"$prefix/xvfb.pid"
    read -r -t 20 number <"$fifo" || {
        echo "wine.sh: Xvfb did not start:" >&2
        cat "$prefix/xvfb.log" >&2
        return 1
    }
    rm -f "$fifo"
    echo ":$number" >"$prefix/display"
}

wine_prefix_of() { # run
    local prefix
    prefix=$(cat "$1/prefix" 2>/dev/null) || true
    if [ -z "$prefix" ] || [ ! -d "$prefix" ]; then
        echo "wine.sh: no Wine prefix set up in $1 (wine.sh setup $1)" >&2
        return 1
    fi
    echo "$prefix"
}

wine_setup() { # run
    local run=$1 started=$SECONDS prefix n
    if [ ! -x "$WINE_LOADER" ]; then
        echo "wine.sh: $WINE_LOADER is missing (Debian package wine64)" >&2
        return 1
    fi
    mkdir -p "$run"
    [ -f "$run/prefix" ] && wine_teardown "$run"
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/quorlan-wine.XXXXXX")
    echo "$prefix" >"$run/prefix"
    wine_start_display "$prefix" || return 1
    wine_env "$prefix"
    "$WINE_LOADER" wineboot -i >"$prefix/setup.log" 2>&1 || {
        echo "wine.sh: wineboot failed:" >&2
        cat "$prefix/setup.log" >&2
        return 1
    }
    mkdir -p "$prefix/locale"
    localedef -i ru_RU -f UTF-8 "$prefix/locale/ru_RU.UTF-8" >>"$prefix/setup.log" 2>&1 || {
        echo "wine.sh: the locale ru_RU.UTF-8 could not be compiled (Debian package locales):" >&2
        cat "$prefix/setup.log" >&2
        return 1
    }
    for n in $(seq "$WINE_FIRST_PORT" "$WINE_LAST_PORT"); do
        "$WINE_LOADER" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ \
            /d "$prefix/com$n" /f >>"$prefix/setup.log" 2>&1 || {
            echo "wine.sh: the COM$n mapping was refused:" >&2
            cat "$prefix/setup.log" >&2
            return 1
        }
    done
    # The mapping takes effect when the wineserver starts again; it stays up from now on, so that
    # each program starts in a fraction of a second.
    "$WINE_SERVER" -k 2>/dev/null || true
    "$WINE_SERVER" -w
    "$WINE_SERVER" -p >/dev/null 2>&1
    "$WINE_LOADER" cmd /c exit >>"$prefix/setup.log" 2>&1
    for n in $(seq "$WINE_FIRST_PORT" "$WINE_LAST_PORT"); do
        if [ "$(readlink "$prefix/dosdevices/com$n")" != "$prefix/com$n" ]; then
            echo "wine.sh: COM$n is not mapped to $prefix/com$n" >&2
            ls -l "$prefix/dosdevices" >&2
            return 1
        fi
    done
    echo "wine.sh: prefix $prefix ready in $((SECONDS - started)) s ($("$WINE_LOADER" --version))"
}

wine_teardown() { # run
    local run=$1 prefix
    prefix=$(cat "$run/prefix" 2>/dev/null) || return 0
    rm -f "$run/prefix"
    [ -d "$prefix" ] || return 0
    wine_env "$prefix"
    "$WINE_SERVER" -k 2>/dev/null || true
    "$WINE_SERVER" -w 2>/dev/null || true
    if [ -f "$prefix/xvfb.pid" ]; then
        kill "$(cat "$prefix/xvfb.pid")" 2>/dev/null || true
    fi
    # Only a folder that setup made.
    case "$prefix" in
        */quorlan-wine.*) rm -rf "$prefix" ;;
    esac
}

# Runs a program of the prefix's Wine. Its output goes through a file: a Wine service that the
# program starts (and that outlives it) would otherwise hold the caller's pipe open, and CTest
# would wait for it.
wine_exec() { # prefix program [arg...]
    local prefix=$1 out rc=0
    shift
    out=$(mktemp "$prefix/output.XXXXXX")
    wine_env "$prefix"
    "$WINE_LOADER" "$@" >"$out" 2>&1 </dev/null || rc=$?
    cat "$out"
    rm -f "$out"
    return $rc
}

wine_run() { # run program [arg...]
    local prefix
    prefix=$(wine_prefix_of "$1") || return 1
    shift
    wine_exec "$prefix" "$@"
}

# Starts SIM on a pseudo-terminal linked as the prefix's COMn, runs the program, ends SIM.
wine_run_sim() { # run COMn sim [sim-option...] -- program [arg...]
    local run=$1 port=$2 sim=$3 prefix
    shift 3
    local sim_args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        sim_args+=("$1")
        shift
    done
    shift || true
    prefix=$(wine_prefix_of "$run") || return 1
    local n=${port#COM}
    if [ "$n" -lt "$WINE_FIRST_PORT" ] || [ "$n" -gt "$WINE_LAST_PORT" ]; then
        echo "wine.sh: $port is not one of the mapped ports COM$WINE_FIRST_PORT-COM$WINE_LAST_PORT" >&2
        return 1
    fi
    local link="$prefix/com$n" log="$prefix/sim-com$n.log"
    rm -f "$link"
    "$sim" --link "$link" "${sim_args[@]}" >"$log" 2>&1 &
    local sim_pid=$!
    # The simulator makes the link once its pseudo-terminal is up.
    local deadline=$((SECONDS + 20))
    while [ ! -L "$link" ]; do
        if ! kill -0 "$sim_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            echo "wine.sh: quorlan-sim did not come up on $link:" >&2
            cat "$log" >&2
            kill "$sim_pid" 2>/dev/null
            wait "$sim_pid" 2>/dev/null
            return 1
        fi
        sleep 0.05
    done
    local rc=0
    export QUORLAN_TEST_PORT=$port
    wine_exec "$prefix" "$@" || rc=$?
    kill -INT "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    if [ $rc -ne 0 ]; then
        echo "--- quorlan-sim on $port:" >&2
        cat "$log" >&2
    fi
    return $rc
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    cmd=${1:-}
    shift || true
    case "$cmd" in
        setup) wine_setup "$@" ;;
        teardown) wine_teardown "$@" ;;
        run) wine_run "$@" ;;
        run-sim) wine_run_sim "$@" ;;
        *)
            echo "usage: wine.sh setup RUN | run RUN PROGRAM [ARG...] |" \
                "run-sim RUN COMn SIM [SIM-OPTION...] -- PROGRAM [ARG...] | teardown RUN" >&2
            exit 2
            ;;
    esac
fi
