#!/usr/bin/env bash
# The benchmark behind `./dev bench`: the phone simulator, which paces every byte at the line
# speed over a pseudo-terminal, against
#  - the link alone: a Markdown row per case (efficiency, share of the protocol's ceiling, the
#    PC's delay per block, the link thread's CPU per MiB);
#  - quorlan-cli run as a child process: its whole processor time per MiB, user and system;
#  - the window (quorlan-window-bench) dumping a region, offscreen and with Qt's accessibility
#    bridge on (scripts/a11y-session.sh): the process's processor time per MiB, the window
#    thread's share of a core during the dump, and the accessibility events a second;
#  - a connection held idle: the link's CPU.
#   ./dev bench            every case (about 20 minutes)
#   ./dev bench --quick    460800 bit/s only: link cases of 256 KiB, quorlan-cli beside the plain
#                          receiver at 1024 and 8192, a quorlan-cli flash and the window's two
#                          dumps (about 10 minutes; a dump is a whole 3 MiB region)
# Other options go to quorlan-bench (--size KIB, --flash-size KIB, --idle SECONDS, --only PART).
# Nothing fails on a time. The programs come from build/bin (./dev bench builds them first) or
# from $QUORLAN_BIN.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${QUORLAN_BIN:-$root/build/bin}

if [ ! -x "$bin/quorlan-bench" ]; then
    echo "bench: $bin/quorlan-bench is missing; run ./dev build first (or ./dev bench)" >&2
    exit 1
fi
exec "$bin/quorlan-bench" "$@"
