#!/usr/bin/env bash
# Runs COMMAND as a person with a screen reader runs a program on a Linux desktop: on a virtual X
# display (Qt's xcb platform), inside a D-Bus session of its own whose AT-SPI accessibility bus is
# up and says that a screen reader is there (org.a11y.Status.ScreenReaderEnabled, as Orca sets
# it). Qt then turns its accessibility bridge on, and every change of a control becomes an
# accessibility event. Nothing of the caller's desktop is touched; the session ends with COMMAND.
#   scripts/a11y-session.sh COMMAND [ARG...]
# Exit status: COMMAND's, or 77 when a tool is missing (Debian packages dbus, xvfb, xauth,
# at-spi2-core).
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: scripts/a11y-session.sh COMMAND [ARG...]" >&2
    exit 2
fi

if [ "${QUORLAN_A11Y_INSIDE:-}" != 1 ]; then
    for tool in dbus-run-session dbus-send xvfb-run xauth; do
        if ! command -v "$tool" >/dev/null; then
            echo "a11y-session: $tool is missing (Debian packages dbus, xvfb, xauth, at-spi2-core)" >&2
            exit 77
        fi
    done
    if [ ! -x /usr/libexec/at-spi-bus-launcher ]; then
        echo "a11y-session: the AT-SPI bus launcher is missing (Debian package at-spi2-core)" >&2
        exit 77
    fi
    export QUORLAN_A11Y_INSIDE=1
    # dbus-run-session's daemon says it cannot raise its file limit when not run by root's
    # session manager; that line is noise here.
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@" \
        2> >(grep -v "Failed to set fd limit" >&2)
fi

# The session bus starts the accessibility bus on this call (D-Bus activation) and keeps the
# screen reader's flag for every program of the session.
dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:ScreenReaderEnabled \
    variant:boolean:true >/dev/null
export QT_QPA_PLATFORM=xcb
unset QUORLAN_A11Y_INSIDE
exec "$@"
