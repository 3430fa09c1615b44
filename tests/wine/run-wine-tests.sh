#!/usr/bin/env bash
# Runs the test programs of the Windows build under Wine, in one fresh 32-bit prefix.
# Usage: run-wine-tests.sh BUILD_DIR INSTALL_DIR
#   BUILD_DIR   the Windows build folder (scripts/build-windows.sh: build/win32)
#   INSTALL_DIR the installation it made (its DLLs and Qt plug-ins are what the tests load)
# Each program counts once: passed when it ends with status 0 and its Qt Test totals show no
# failure. Ends with "N passed, N failed" and a non-zero status when one failed.
set -u

build_dir=$(cd "${1:?build folder}" && pwd)
install_dir=$(cd "${2:?installation folder}" && pwd)
boot_timeout=${WINE_TESTS_BOOT_TIMEOUT:-240}
run_timeout=${WINE_TESTS_RUN_TIMEOUT:-600}

fail() {
    echo "run-wine-tests: FAILED: $*" >&2
    echo "0 passed, 1 failed"
    exit 1
}
for tool in wine wineboot wineserver timeout; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool not found (scripts/packages/wine.txt)"
done

# Qt's own DLLs that only tests load (Qt5Test) come from the Qt the build used.
qt_dir=$(sed -n 's/^Qt5Core_DIR:PATH=\(.*\)\/lib\/cmake\/Qt5Core$/\1/p' "$build_dir/CMakeCache.txt")
[ -d "$qt_dir/bin" ] || fail "no Qt found in $build_dir/CMakeCache.txt"

work=$build_dir/wine
mkdir -p "$work"
rm -rf "$work"/prefix.*
prefix=$(mktemp -d "$work/prefix.XXXXXX") || fail "cannot create a Wine prefix"
export WINEPREFIX=$prefix
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# Without these a headless first boot waits on the Mono and Gecko install prompts.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The programs find the installation's DLLs and Qt's through Wine's search path (Z: is /).
export WINEPATH="Z:${install_dir//\//\\};Z:${qt_dir//\//\\}\\bin"

# A private CUPS scheduler with one queue, which Wine lists through the 32-bit libcups when it
# boots the prefix. The queue keeps each job's document, so the tests can count its pages.
cups_pid=
stop_cups() {
    [ -n "$cups_pid" ] && kill "$cups_pid" 2>/dev/null
    cups_pid=
}
start_cups() {
    if ! command -v cupsd >/dev/null 2>&1 || ! command -v lpadmin >/dev/null 2>&1; then
        echo "run-wine-tests: no CUPS scheduler here; printing to a Wine printer is skipped"
        return
    fi
    local root=$work/cups
    rm -rf "$root"
    mkdir -p "$root"/conf/ppd "$root"/spool/tmp "$root"/cache "$root"/state "$root"/log
    # CUPS runs its helpers as the lp user.
    chmod -R a+rwx "$root"
    printf '%s\n' "ServerRoot $root/conf" "RequestRoot $root/spool" "TempDir $root/spool/tmp" \
        "CacheDir $root/cache" "StateDir $root/state" "Printcap $root/state/printcap" \
        "AccessLog $root/log/access_log" "ErrorLog $root/log/error_log" \
        "PageLog $root/log/page_log" >"$root/conf/cups-files.conf"
    printf '%s\n' "Listen $root/cups.sock" "Browsing No" "WebInterface No" \
        "PreserveJobFiles Yes" "DefaultAuthType None" "<Policy default>" "  <Limit All>" \
        "    Order deny,allow" "  </Limit>" "</Policy>" >"$root/conf/cupsd.conf"
    cupsd -f -c "$root/conf/cupsd.conf" -s "$root/conf/cups-files.conf" >"$root/cupsd.log" 2>&1 &
    cups_pid=$!
    export CUPS_SERVER=$root/cups.sock
    unset PRINTER LPDEST
    local attempt
    for attempt in $(seq 50); do
        lpstat -r >/dev/null 2>&1 && break
        sleep 0.1
    done
    # A raw queue: the spooled document is what Wine sent.
    for attempt in 1 2 3 4 5; do
        lpadmin -p WineQueue -E -v file:///dev/null -m raw >/dev/null 2>&1 && break
        sleep 0.3
    done
    if ! lpadmin -d WineQueue >/dev/null 2>&1; then
        stop_cups
        fail "could not add a queue to the private CUPS scheduler (see $root/log/error_log)"
    fi
    export NORVALE_WINE_PRINTER=WineQueue
    export NORVALE_WINE_SPOOL="Z:$root/spool"
}
start_cups
trap stop_cups EXIT

if ! timeout "$boot_timeout" wineboot --init >"$work/wineboot.log" 2>&1; then
    cat "$work/wineboot.log" >&2
    wineserver -k
    fail "wineboot --init did not finish within ${boot_timeout} s"
fi

# Every folder with test programs gets a qt.conf that points Qt at the installation's
# plug-ins (platforms/qoffscreen.dll, printsupport/...).
mapfile -t programs < <(find "$build_dir/tests" -name 'tst_*.exe' | sort)
[ ${#programs[@]} -gt 0 ] || fail "no test programs in $build_dir/tests"
for dir in $(printf '%s\n' "${programs[@]}" | xargs -n1 dirname | sort -u); do
    printf '[Paths]\nPrefix = Z:%s\nPlugins = .\n' "$install_dir" >"$dir/qt.conf"
done

passed=0
failed=0
failed_names=()

# A program outside the project, cross-built against the installed import library and CMake
# package only, run beside the installation's DLLs.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")
roots=$(sed -n 's/^NORVALE_WIN_ROOTS:UNINITIALIZED=//p; s/^NORVALE_WIN_ROOTS:STRING=//p' \
    "$build_dir/CMakeCache.txt")
outside=$work/outside-build
rm -rf "$outside"
if cmake -S "$source_dir/tests/auto/pressgate/outside" -B "$outside" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw32.cmake" \
    -DNORVALE_WIN_ROOTS="$install_dir;$roots" -DCMAKE_BUILD_TYPE=Release \
    >"$work/outside.log" 2>&1 && cmake --build "$outside" >>"$work/outside.log" 2>&1 &&
    (cd "$work" && timeout "$run_timeout" wine "$outside/outside.exe" >>"$work/outside.log" 2>&1); then
    echo "PASS outside program built against the installed package"
    passed=$((passed + 1))
else
    echo "FAIL outside program built against the installed package"
    tail -n 20 "$work/outside.log"
    failed=$((failed + 1))
    failed_names+=(outside)
fi

# app and pressgate built against "the maker's libraries": our installed stand-in DLLs and
# import libraries, found by path only. The pressgate-print.exe of that build prints a
# one-page PDF with them.
maker=$work/maker-build
rm -rf "$maker"
printf '%s\n' '%PDF-1.4' '1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj' \
    '2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj' \
    '3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]/Contents 4 0 R/Resources <</Font <</F1 5 0 R>> >> >> endobj' \
    '4 0 obj <</Length 41>> stream' 'BT /F1 24 Tf 72 720 Td (Maker build) Tj ET' 'endstream endobj' \
    '5 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica>> endobj' \
    'trailer <</Root 1 0 R/Size 6>>' '%%EOF' >"$work/maker-in.raw"
rm -f "$work/maker.pdf" "$work/maker-in.pdf"
# qpdf writes the cross-reference table (exit status 3: it warned that there was none).
qpdf "$work/maker-in.raw" "$work/maker-in.pdf" >"$work/maker.log" 2>&1
if [ -f "$work/maker-in.pdf" ] &&
    cmake -S "$source_dir" -B "$maker" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/toolchain-mingw32.cmake" \
        -DNORVALE_WIN_ROOTS="$roots" -DCMAKE_BUILD_TYPE=Release \
        -DNORVALE_MAKER_LIBRARIES="$install_dir" \
        -DQt5LinguistTools_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools \
        >>"$work/maker.log" 2>&1 && cmake --build "$maker" -j"$(nproc)" >>"$work/maker.log" 2>&1 &&
    [ ! -e "$maker/platform" ] && [ -f "$maker/app/app.exe" ] &&
    printf '[Paths]\nPrefix = Z:%s\nPlugins = .\n' "$install_dir" >"$maker/pressgate/cli/qt.conf" &&
    (cd "$work" && WINEPATH="Z:${maker//\//\\}\\pressgate;$WINEPATH" timeout "$run_timeout" \
        wine "$maker/pressgate/cli/pressgate-print.exe" print "$work/maker-in.pdf" \
        --output "$work/maker.pdf" >>"$work/maker.log" 2>&1) &&
    pdftotext "$work/maker.pdf" - 2>>"$work/maker.log" | grep -q "Maker build"; then
    echo "PASS app and pressgate built against the installed libraries print with them"
    passed=$((passed + 1))
else
    echo "FAIL app and pressgate built against the installed libraries"
    tail -n 20 "$work/maker.log"
    failed=$((failed + 1))
    failed_names+=(maker-libraries)
fi

for program in "${programs[@]}"; do
    name=$(basename "$program" .exe)
    log=$work/$name.log
    rm -f "$log"
    # Qt Test's own output does not reach Wine's standard output: it writes its log into a
    # file. The offscreen platform is chosen inside the prefix: Wine hands the programs the
    # Linux environment, QT_QPA_PLATFORM included.
    (cd "$(dirname "$program")" &&
        QT_QPA_PLATFORM=offscreen timeout "$run_timeout" wine "$program" -o "Z:$log,txt" \
            >"$work/$name.out" 2>&1)
    status=$?
    touch "$log"
    totals=$(grep -E '^Totals: [0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)
    if [ $status -eq 0 ] && [ -n "$totals" ] && [[ $totals =~ ^Totals:\ ([0-9]+)\ passed,\ 0\ failed ]] &&
        [ "${BASH_REMATCH[1]}" -gt 0 ]; then
        echo "PASS $name: ${totals#Totals: }"
        passed=$((passed + 1))
    else
        [ $status -eq 124 ] && totals="did not end within ${run_timeout} s"
        echo "FAIL $name (exit status $status): ${totals:-no totals}"
        grep -E '^(FAIL!|   Loc:|QWARN|QFATAL)' "$log" | head -n 20
        tail -n 5 "$log"
        failed=$((failed + 1))
        failed_names+=("$name")
    fi
done

timeout 60 wineserver -w || wineserver -k
if [ $failed -eq 0 ]; then
    rm -rf "$prefix"
else
    echo "run-wine-tests: failed: ${failed_names[*]} (logs in $work)"
fi
echo "${passed} passed, ${failed} failed"
[ $failed -eq 0 ]
