#!/usr/bin/env bash
# Sets the machine up, then builds and runs the whole test suite three times: a normal
# build (with the Windows layer under Wine), an AddressSanitizer + UBSan build and a
# ThreadSanitizer build. Ends non-zero when any build or test fails.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh || { echo "run-tests: set-up failed"; exit 1; }

jobs=$(nproc)
total_passed=0
total_failed=0
failed_builds=()

run_config() {
    local name=$1
    shift
    local dir="$top/build/$name"
    echo "=== ${name}: configure and build ==="
    if ! cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Debug "$@" >"$dir.configure.log" 2>&1; then
        mkdir -p "$(dirname "$dir")"
        cat "$dir.configure.log"
        failed_builds+=("$name (configure)")
        return
    fi
    if ! cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1; then
        grep -E 'error|Error' "$dir.build.log" | head -n 40
        failed_builds+=("$name (build)")
        return
    fi
    echo "=== ${name}: tests ==="
    local log="$dir.ctest.log"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900 2>&1 | tee "$log"
    local line passed failed
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -z "$line" ]; then
        failed_builds+=("$name (no test summary)")
        return
    fi
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    all=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((all - failed))
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
}

mkdir -p "$top/build"
run_config normal
run_config asan -DNORVALE_SANITIZE_ADDRESS=ON -DNORVALE_BUILD_BENCH=OFF
run_config tsan -DNORVALE_SANITIZE_THREAD=ON -DNORVALE_BUILD_BENCH=OFF

echo
if [ ${#failed_builds[@]} -gt 0 ]; then
    echo "run-tests: failed: ${failed_builds[*]}"
fi
echo "${total_passed} passed, ${total_failed} failed"
[ ${#failed_builds[@]} -eq 0 ] && [ "$total_failed" -eq 0 ]
