# The phone simulator in the background, for the demo and the window scripts (sourced).
# Needs $bin (where quorlan-sim is) and $work (the working directory, holding Quorlan.res).

sim_pid=""

# start_sim ARGS...: runs quorlan-sim on a pseudo-terminal linked at $work/phone, its output in
# $work/sim.log, and waits at most 10 s for the link. Returns 1 when the simulator ended or made
# no link in time (its output then explains why).
start_sim() {
    rm -f "$work/phone"
    "$bin/quorlan-sim" --link "$work/phone" --res "$work/Quorlan.res" "$@" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    local deadline=$((SECONDS + 10))
    until [ -L "$work/phone" ]; do
        if ! kill -0 "$sim_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
            return 1
        fi
        sleep 0.05
    done
}

# stop_sim: ends a running simulator (it saves what it was asked to save) and waits for it.
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
