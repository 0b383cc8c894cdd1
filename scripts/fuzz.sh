#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, writes their seed corpora and runs every
# target for a bounded time. Any crash, leak or sanitizer report fails.
#
#   FUZZ_SECONDS  time per target (default 30)
#   FUZZ_WORKERS  parallel fuzzing processes per target (default 1)
#   FUZZ_RUNS     executions per process, on top of the time bound (default: no bound)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

seconds=${FUZZ_SECONDS:-30}
workers=${FUZZ_WORKERS:-1}
runs=${FUZZ_RUNS:--1}
dir=build/fuzz
# Apart from the build, which starts afresh each time: longer local runs
# build on what earlier ones found (CI starts from the seeds either way).
corpora=build/fuzz-corpus

echo "=== fuzz build ==="
rm -rf "$dir"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_SANITIZE=address,undefined -DVELMORA_FUZZ=ON >/dev/null
cmake --build "$dir" -j "${FUZZ_BUILD_JOBS:-$(nproc)}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

"$dir/fuzz/make_corpus" "$dir/seeds"
status=0
total=0
for target in receive bodies validate; do
    corpus="$corpora/$target"
    logs="$dir/logs/$target"
    artifacts="$dir/artifacts/$target/"
    mkdir -p "$corpus" "$logs" "$artifacts"
    echo "=== fuzz_$target: ${seconds}s, $workers worker(s) ==="
    rc=0
    (cd "$logs" && "$OLDPWD/$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="$runs" \
        -jobs="$workers" -workers="$workers" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$OLDPWD/$artifacts" "$OLDPWD/$corpus" "$OLDPWD/$dir/seeds/$target" \
        >"$OLDPWD/$logs/run.log" 2>&1) || rc=$?
    # Each worker logs to fuzz-N.log, which run.log then repeats; a run
    # that forks no worker logs to run.log alone.
    counted=("$logs"/fuzz-*.log)
    [ -e "${counted[0]}" ] || counted=("$logs/run.log")
    executed=$(cat "${counted[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
    total=$((total + executed))
    echo "fuzz_$target: $executed executions, corpus $(ls "$corpus" | wc -l) inputs"
    if [ "$rc" -ne 0 ] || compgen -G "$artifacts*" >/dev/null \
        || grep -lE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|deadly signal' "$logs"/*.log >/dev/null; then
        echo "fuzz_$target failed (exit $rc):"
        grep -hE -A30 'ERROR: |runtime error:|deadly signal|==[0-9]+==' "$logs"/*.log | head -120 || true
        ls "$artifacts" || true
        status=1
    fi
done
echo "fuzzing: $total executions in all"
exit $status
