#!/usr/bin/env bash
# The window behind `./dev gui`: quorlan against the phone simulator, for a person to try.
#   1. make a working directory with a synthetic loader file Quorlan.res;
#   2. start quorlan-sim on a pseudo-terminal linked at <dir>/phone (extra arguments go to
#      quorlan-sim, e.g. `./dev gui --pace` for transfers as slow as on a cable);
#   3. write quorlan.ini there with [Ports] COM1=<dir>/phone, so "Switch to SERIAL" reaches it;
#   4. run build/bin/quorlan in that directory; when its window closes, stop the simulator.
# Dumps land in the working directory (dump1.bin, ...); it is kept, and its path is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${QUORLAN_BIN:-$root/build/bin}

for program in quorlan quorlan-sim; do
    if [ ! -x "$bin/$program" ]; then
        echo "gui: $bin/$program is missing; run ./dev build first (or ./dev gui)" >&2
        exit 1
    fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "gui: no display; run it on a desktop (or: xvfb-run -a ./dev gui)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quorlan-gui.XXXXXX")
# shellcheck source=scripts/sim.sh
source "$root/scripts/sim.sh"

trap stop_sim EXIT
trap 'exit 130' INT TERM

"$bin/quorlan-sim" --make-res "$work/Quorlan.res" >/dev/null
if ! start_sim "$@"; then
    echo "gui: the simulator did not start:" >&2
    cat "$work/sim.log" >&2
    exit 1
fi

printf '[Ports]\nCOM1=%s\n' "$work/phone" >"$work/quorlan.ini"
echo "gui: phone simulator on $work/phone (COM1); working directory $work"
status=0
(cd "$work" && "$bin/quorlan") || status=$?
stop_sim
echo "gui: window closed; files are in $work"
exit "$status"
