#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each one.
#   scripts/fuzz.sh [--ci] [SECONDS]
# --ci runs each target for about 20 s with a fixed seed; otherwise SECONDS each (default 300). Fails on a crash;
# the input that crashed is left in build-fuzz/crashes/<target>/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

seconds=300
seed=()
if [ "${1:-}" = "--ci" ]; then
    # A fixed seed: the test command's short runs take the same path each time, so a new crash
    # shows up in the longer runs of ./dev fuzz, not as a surprise in an unrelated change.
    seconds=20
    seed=(-seed=1)
    shift
fi
if [ -n "${1:-}" ]; then
    seconds=$1
fi

build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORLAN_FUZZ=ON -DQUORLAN_UI=OFF -DQUORLAN_BENCH=OFF -DQUORLAN_TESTS=OFF >/dev/null
# The targets are named once, in fuzz/CMakeLists.txt, which lists them for this script.
mapfile -t targets <"$build/fuzz-targets.txt"
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target quorlan_fuzz_targets

status=0
for t in "${targets[@]}"; do
    corpus="$root/fuzz/corpus/$t"
    work="$build/corpus/$t"
    crashes="$build/crashes/$t"
    mkdir -p "$corpus" "$work" "$crashes"
    echo "== $t for ${seconds}s"
    # New inputs go to the build folder; the seeds in the repository are only read.
    if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/bin/$t" "${seed[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "$corpus" \
        2>"$build/$t.log"; then
        echo "!! $t failed: see $build/$t.log and $crashes/"
        tail -40 "$build/$t.log"
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$t.log" | sed "s/^/   /"
done
exit $status
