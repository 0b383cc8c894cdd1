#!/usr/bin/env bash
# Builds and runs the whole suite three times: a plain build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, one with ThreadSanitizer.
# Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"

run_suite() {
    local name=$1 sanitize=$2
    echo "=== $name build ==="
    # Always from scratch: moc does not pick up headers that were added
    # since a build directory was configured, and stale objects fail to link.
    rm -rf "build/$name"
    cmake -S . -B "build/$name" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELMORA_SANITIZE="$sanitize" >/dev/null
    cmake --build "build/$name" -j "$jobs"
    (cd "build/$name" && ctest --output-on-failure -j "$jobs")
}

run_suite plain ""
run_suite asan-ubsan "address,undefined"
run_suite tsan "thread"
echo "All three builds passed."
