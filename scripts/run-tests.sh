#!/usr/bin/env bash
# Sets the machine up, then builds and runs the whole test suite: the 32-bit Windows build
# with its tests under Wine, a normal build (with the Windows layer under Wine), an
# AddressSanitizer + UBSan build and a ThreadSanitizer build. Ends non-zero when any build
# or test fails.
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

# The 32-bit Windows build (scripts/build-windows.sh, its libraries cached outside the clone)
# and its test programs under Wine; each program counts as one test.
run_windows() {
    local install="$top/_install-win32" log="$top/build/win32.wine.log"
    echo "=== windows: cross build ==="
    if ! bash scripts/build-windows.sh "$install" >"$top/build/win32.log" 2>&1; then
        tail -n 40 "$top/build/win32.log"
        failed_builds+=("windows (build)")
        return
    fi
    tail -n 2 "$top/build/win32.log"
    echo "=== windows: tests under Wine ==="
    bash tests/wine/run-wine-tests.sh "$top/build/win32" "$install" 2>&1 | tee "$log"
    local line
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$log" | tail -n 1)
    if [ -z "$line" ]; then
        failed_builds+=("windows (no test summary)")
        return
    fi
    total_passed=$((total_passed + ${line%% *}))
    line=${line#* passed, }
    total_failed=$((total_failed + ${line%% *}))
}

mkdir -p "$top/build"
run_windows
run_config normal
run_config asan -DNORVALE_SANITIZE_ADDRESS=ON -DNORVALE_BUILD_BENCH=OFF
run_config tsan -DNORVALE_SANITIZE_THREAD=ON -DNORVALE_BUILD_BENCH=OFF

echo
if [ ${#failed_builds[@]} -gt 0 ]; then
    echo "run-tests: failed: ${failed_builds[*]}"
fi
echo "${total_passed} passed, ${total_failed} failed"
[ ${#failed_builds[@]} -eq 0 ] && [ "$total_failed" -eq 0 ]
