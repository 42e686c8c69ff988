#!/usr/bin/env bash
# The benchmark behind `./dev bench`: the real link against the phone simulator, which paces
# every byte at the line speed over a pseudo-terminal. Prints a Markdown table per case
# (efficiency, share of the protocol's ceiling, the PC's delay per block, the link's CPU per MiB)
# and the link's CPU while connected and idle.
#   ./dev bench            all cases, 1 MiB each (about 12 minutes)
#   ./dev bench --quick    460800 bit/s cases only, 256 KiB each (about a minute)
# Other options go to quorlan-bench (--size KIB, --idle SECONDS). Nothing fails on a time.
# The binary comes from build/bin (./dev bench builds it first) or from $QUORLAN_BIN.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${QUORLAN_BIN:-$root/build/bin}

if [ ! -x "$bin/quorlan-bench" ]; then
    echo "bench: $bin/quorlan-bench is missing; run ./dev build first (or ./dev bench)" >&2
    exit 1
fi
exec "$bin/quorlan-bench" "$@"
