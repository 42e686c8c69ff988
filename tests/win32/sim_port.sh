# The phone behind a Wine-mapped COM port, for the Windows tests: quorlan-sim, or a phone that
# never answers, at the far end of the link ($link) that the prefix maps the port to. Sourced by
# the test scripts, which set $sim (quorlan-sim), $link and $work and define fail().
# shellcheck shell=bash
sim_pid=""

# Waits until the far end has made $link; WHAT names it when it does not.
await_link() { # what
    local deadline=$((SECONDS + 20))
    until [ -L "$link" ]; do
        if ! kill -0 "$sim_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
            fail "$1 did not come up on $link"
        fi
        sleep 0.05
    done
}

# quorlan-sim on $link with the loader file $sim_res (default: Quorlan.res in $work); its output
# in sim.txt.
start_sim() { # quorlan-sim options...
    rm -f "$link"
    "$sim" --link "$link" --res "${sim_res:-$work/Quorlan.res}" "$@" >"$work/sim.txt" 2>&1 &
    sim_pid=$!
    await_link quorlan-sim
}

stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
