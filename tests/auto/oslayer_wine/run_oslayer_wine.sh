#!/bin/bash
# Builds the kernel32 branch of the single-instance layer, the unit lock and their test program
# with 32-bit MinGW-w64, and runs it under Wine in a fresh headless prefix.
# Usage: run_oslayer_wine.sh SOURCE_DIR WORK_DIR
# The run counts only by the program's closing "N passed, N failed" line with 0 failed: a Wine
# without its 32-bit part can end a 32-bit program with status 0 and no output at all.
set -u

source_dir=${1:?source folder}
work_dir=${2:?work folder}
boot_timeout=${OSLAYER_WINE_BOOT_TIMEOUT:-240}
run_timeout=${OSLAYER_WINE_RUN_TIMEOUT:-180}

fail() {
    echo "oslayer_wine: FAILED: $*" >&2
    exit 1
}

missing() {
    fail "$1 not found. Install the packages of scripts/packages/wine.txt" \
        "(dpkg --add-architecture i386 && apt-get update &&" \
        "apt-get install --no-install-recommends wine wine32:i386 g++-mingw-w64-i686-win32)."
}

compiler=
for candidate in i686-w64-mingw32-g++-win32 i686-w64-mingw32-g++; do
    if command -v "$candidate" >/dev/null 2>&1; then
        compiler=$candidate
        break
    fi
done
[ -n "$compiler" ] || missing "The 32-bit MinGW-w64 compiler (i686-w64-mingw32-g++)"
for tool in wine wineboot wineserver timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing "$tool"
done
# Debian's wine runs 32-bit programs only with the i386 loader installed.
if [ ! -x /usr/lib/wine/wine ] && ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    missing "The 32-bit Wine loader (package wine32:i386)"
fi

mkdir -p "$work_dir" || fail "cannot create $work_dir"
exe=$work_dir/tst_oslayer_win.exe
rm -f "$exe"
"$compiler" -std=c++17 -Wall -Wextra -Wpedantic -Werror -O1 -municode -static \
    -I"$source_dir/singleinstance" \
    "$source_dir/singleinstance/oslayer_win.cpp" \
    "$source_dir/singleinstance/unitlock.cpp" \
    "$source_dir/tests/auto/oslayer_wine/tst_oslayer_win.cpp" \
    -o "$exe" || fail "the MinGW build failed"

# A fresh prefix for every run; earlier ones are removed so the build folder does not grow.
rm -rf "$work_dir"/prefix.*
prefix=$(mktemp -d "$work_dir/prefix.XXXXXX") || fail "cannot create a Wine prefix"
export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=-all
# Without these a headless first boot waits on the Mono and Gecko install prompts.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

stop_server() {
    timeout 60 wineserver -w || wineserver -k
}

if ! timeout "$boot_timeout" wineboot --init >"$work_dir/wineboot.log" 2>&1; then
    cat "$work_dir/wineboot.log" >&2
    wineserver -k
    fail "wineboot --init did not finish within ${boot_timeout} s"
fi

output=$work_dir/output.txt
timeout "$run_timeout" wine "$exe" >"$output" 2>"$work_dir/stderr.txt"
status=$?
stop_server
cat "$output"
if [ "$status" -eq 124 ]; then
    fail "the test program did not end within ${run_timeout} s"
fi

closing=$(grep -v '^[[:space:]]*$' "$output" | tail -n 1)
if ! [[ $closing =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    sed -n '1,40p' "$work_dir/stderr.txt" >&2
    fail "no closing 'N passed, N failed' line (exit status $status); is wine32:i386 installed?"
fi
passed=${BASH_REMATCH[1]}
failed=${BASH_REMATCH[2]}
if [ "$failed" -ne 0 ] || [ "$passed" -eq 0 ] || [ "$status" -ne 0 ]; then
    fail "$passed passed, $failed failed, exit status $status"
fi
rm -rf "$prefix"
exit 0
