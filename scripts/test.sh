#!/usr/bin/env bash
# Builds and runs the whole suite three times: a plain build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, one with ThreadSanitizer,
# and runs every fuzz target for a bounded time (about a minute and a half in all).
# Any sanitizer report fails the run, also one from an attempt that a rerun
# then passed; a test that a rerun passed fails nothing, but each build
# names every such test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

# Names every test of a build that passed only on a later attempt, from
# ctest's log of all attempts: a run that a rerun saved still shows its
# flaky tests. The log fences each test's own output, which is skipped.
report_reruns() {
    local name=$1 log=$2
    if [ ! -f "$log" ]; then
        echo "No ctest log to tell the reruns by in the $name build."
        return 0
    fi
    local reruns
    reruns=$(awk '
        /^Output:$/ { output = 1; next }
        /^<end of output>$/ { output = 0; next }
        output { next }
        /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); next }
        /^Test Failed/ { failed[test]++; next }
        /^Test Passed\.$/ && failed[test] > 0 {
            printf "%s%s (attempt %d)", (listed++ ? ", " : ""), test, failed[test] + 1
        }' "$log")
    if [ -n "$reruns" ]; then
        echo "Passed only on a later attempt in the $name build: $reruns"
    else
        echo "No test needed a rerun in the $name build."
    fi
}

run_suite() {
    local name=$1 sanitize=$2 parallel=$3
    local dir="build/$name"
    echo "=== $name build ==="
    # Always from scratch: moc does not pick up headers that were added
    # since a build directory was configured, and stale objects fail to link.
    rm -rf "$dir"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMORA_SANITIZE="$sanitize" >/dev/null
    cmake --build "$dir" -j "$jobs"

    local reports="$PWD/$dir/sanitizer-reports"
    mkdir -p "$reports"
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp:log_path=$reports/tsan"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

    # The modules' reply limits are 10 to 100 ms. On a loaded machine a
    # test may miss one by scheduling alone, so a failed test runs again (at
    # most three times in all); a real fault fails every time.
    local status=0
    (cd "$dir" && ctest --output-on-failure -j "$parallel" --repeat until-pass:3) || status=$?
    report_reruns "$name" "$dir/Testing/Temporary/LastTest.log"

    if compgen -G "$reports/*" >/dev/null; then
        echo "Sanitizer reports in the $name build:"
        cat "$reports"/*
        return 1
    fi
    return $status
}

run_suite plain "" "$jobs"
FUZZ_SECONDS=30 bash scripts/fuzz.sh
run_suite asan-ubsan "address,undefined" "$(( (jobs + 1) / 2 ))"
run_suite tsan "thread" "$(( (jobs + 1) / 2 ))"
echo "All three builds and the fuzz targets passed."
