#!/usr/bin/env bash
# The Debian package made from this build tree: its name and control fields, lintian, its
# layout once unpacked with dpkg-deb -x, and its programs run from the unpacked folder.
# Usage: test_deb.sh SOURCE_DIR BUILD_DIR VERSION LIBDIR
# Exit code 0 passed, 1 failed, 77 skipped (a tool is missing).
set -uo pipefail
source_dir=$1
build_dir=$2
version=$3
libdir=$4

for tool in dpkg-deb dpkg-shlibdeps lintian file python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/packages/packaging.txt lists it)"
        exit 77
    fi
done

work=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/norvaledocs-test-deb.XXXXXX")")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

deb=$(bash "$source_dir/packaging/debian/build-deb.sh" "$build_dir" "$work/out" | tail -n 1)
if [ ! -f "$deb" ]; then
    echo "FAIL: build-deb.sh made no package"
    exit 1
fi
[ "$(basename "$deb")" = "norvaledocs_${version}_amd64.deb" ] || fail "package named $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "control Version is $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt5core5a libqt5widgets5 libpoppler-qt5-1 libc6; do
    grep -q "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
grep -q '\bnorvaledocs\b' <<<"$depends" && fail "the package depends on itself: $depends"

# lintian: errors fail; warnings are shown (those kept on purpose are overridden in the package).
echo "--- lintian"
lintian --display-level '>=warning' --show-overrides "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian.log"
grep -q '^[EW]: ' "$work/lintian.log" && fail "lintian reports errors or warnings not kept on purpose"

root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
echo "--- layout"
reader="$root/usr/lib/norvaledocs"
for path in \
    usr/bin/pressgate-print \
    usr/bin/norvaledocs-thumbnailer \
    usr/lib/norvaledocs/app \
    usr/lib/norvaledocs/addons/Core.pluginspec \
    usr/lib/norvaledocs/addons/libcoreplugin.so \
    usr/lib/norvaledocs/addons/coreprint.so \
    usr/lib/norvaledocs/languages/norvaledocs_zh_CN.qm \
    "usr/$libdir/libpressgate.so.${version%%.*}" \
    "usr/$libdir/libpressgate.so" \
    "usr/$libdir/cmake/Pressgate/PressgateConfig.cmake" \
    usr/include/pressgate/pressgate.h \
    usr/include/pressgate/pressgate_export.h \
    usr/share/applications/norvaledocs.desktop \
    usr/share/icons/hicolor/48x48/apps/norvaledocs.png \
    usr/share/mime/packages/norvaledocs-ofd.xml \
    usr/share/thumbnailers/norvaledocs.thumbnailer \
    usr/share/doc/norvaledocs/copyright \
    usr/share/doc/norvaledocs/changelog.gz \
    usr/share/man/man1/norvaledocs.1.gz \
    usr/share/man/man1/pressgate-print.1.gz \
    usr/share/man/man1/norvaledocs-thumbnailer.1.gz \
    "usr/$libdir/pkgconfig/pressgate.pc"; do
    [ -e "$root/$path" ] || fail "missing $path"
done
# The document framework's format modules sit in a folder beside its core library.
core=$(find "$root" -name 'libviewshell.so*' -type f | head -n 1)
if [ -z "$core" ]; then
    fail "no libviewshell.so"
else
    for format in ofd pdf pdfprint xps; do
        [ -f "$(dirname "$core")/viewshell-formats/viewshell_$format.so" ] ||
            fail "no viewshell-formats/viewshell_$format.so beside ${core#"$root"}"
    done
    # The print engine loads its printer devices from its own folder.
    for library in libviewshell_engine.so viewshell_printdevice.so; do
        [ -f "$(dirname "$core")/$library" ] || fail "no $library beside ${core#"$root"}"
    done
fi
[ "$(readlink -f "$root/usr/bin/norvaledocs")" = "$(readlink -f "$reader/app")" ] ||
    fail "usr/bin/norvaledocs does not lead to the launcher"
case $(readlink "$root/usr/bin/norvaledocs") in
/*) fail "usr/bin/norvaledocs is an absolute link" ;;
esac
# Nothing in the package may point back into the build tree or a staging folder.
while IFS= read -r -d '' path; do
    if file -b "$path" | grep -q '^ELF'; then
        runpath=$(objdump -p "$path" | sed -n 's/^ *\(RUNPATH\|RPATH\) *//p')
        tr ':' '\n' <<<"$runpath" | grep -q '^/' && fail "${path#"$root"} has the run path $runpath"
    fi
    grep -qF "$build_dir" "$path" && fail "${path#"$root"} names the build folder"
done < <(find "$root" -type f -print0)

echo "--- programs run from the unpacked folder"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 0700 "$XDG_RUNTIME_DIR"
unset LD_LIBRARY_PATH
answer=$("$root/usr/bin/norvaledocs" --version 2>&1)
[ "$answer" = "norvaledocs $version" ] || fail "norvaledocs --version says: $answer"
for program in usr/bin/pressgate-print usr/bin/norvaledocs-thumbnailer usr/lib/norvaledocs/app; do
    if ldd "$root/$program" 2>&1 | grep -q 'not found'; then
        fail "$program: $(ldd "$root/$program" | grep 'not found' | tr -s ' \n' ' ')"
    fi
    # The package's own libraries come from the package, not from the machine or the build.
    ldd "$root/$program" | grep -E 'lib(pressgate|viewshell|pluginhost)\.so' |
        grep -vqF "$root/" && fail "$program loads a library from outside the package"
done

# The library's development files: a program built with pkg-config's flags and one built with
# CMake's package, both against the unpacked tree, each listing the printers through it.
cat >"$work/consumer.cpp" <<'EOF2'
#include <pressgate/pressgate.h>
#include <cstdio>
int main()
{
    Pressgate *printer = Pressgate::CreateInstance();
    std::printf("%s\n", qUtf8Printable(printer->PrinterList(QString())));
    delete printer;
    return 0;
}
EOF2
pc_dir="$root/usr/$libdir/pkgconfig"
if flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs pressgate 2>&1); then
    include_dir=$(tr ' ' '\n' <<<"$flags" | sed -n 's/^-I//p' | head -n 1)
    [ "$(realpath -m "$include_dir")" = "$root/usr/include" ] ||
        fail "pkg-config's include folder is not the package's: $flags"
    # shellcheck disable=SC2086
    if g++ -std=c++17 -fPIC "$work/consumer.cpp" -o "$work/consumer-pc" $flags >"$work/cc.log" 2>&1; then
        CUPS_SERVER="$work/no-scheduler.sock" LD_LIBRARY_PATH="$root/usr/$libdir" "$work/consumer-pc" \
            2>/dev/null | grep -q '"Status"' || fail "the pkg-config program got no printer list"
    else
        fail "a program cannot be built with pkg-config's flags: $(cat "$work/cc.log")"
    fi
else
    fail "pkg-config finds no pressgate in the package: $flags"
fi
mkdir -p "$work/consumer"
cp "$work/consumer.cpp" "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'EOF2'
cmake_minimum_required(VERSION 3.16)
project(consumer CXX)
find_package(Pressgate REQUIRED)
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE Pressgate::pressgate)
EOF2
if cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$root/usr" \
    >"$work/cmake.log" 2>&1 && cmake --build "$work/consumer/build" >>"$work/cmake.log" 2>&1; then
    CUPS_SERVER="$work/no-scheduler.sock" LD_LIBRARY_PATH="$root/usr/$libdir" \
        "$work/consumer/build/consumer" 2>/dev/null | grep -q '"Status"' ||
        fail "the CMake program got no printer list"
else
    fail "a program cannot be built with find_package(Pressgate): $(tail -n 20 "$work/cmake.log")"
fi

# A one-page PDF, printed into a file and thumbnailed by the unpacked programs.
python3 - "$work/page.pdf" <<'EOF'
import sys
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>"]
stream = b"0 0 0 rg 100 500 200 200 re f"
objects.append(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n \n" % offset
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
EOF
CUPS_SERVER="$work/no-scheduler.sock" "$root/usr/bin/pressgate-print" print "$work/page.pdf" \
    --output "$work/printed.pdf" >"$work/print.log" 2>&1 ||
    fail "pressgate-print from the package: $(cat "$work/print.log")"
head -c 5 "$work/printed.pdf" 2>/dev/null | grep -q '%PDF-' || fail "pressgate-print wrote no PDF"
"$root/usr/bin/norvaledocs-thumbnailer" -s 64 "$work/page.pdf" "$work/thumb.png" >"$work/thumb.log" 2>&1 ||
    fail "the thumbnailer from the package: $(cat "$work/thumb.log")"
head -c 8 "$work/thumb.png" 2>/dev/null | grep -q 'PNG' || fail "the thumbnailer wrote no PNG"
"$root/usr/bin/norvaledocs-thumbnailer" -s 64 "$source_dir/tests/data/ofd/sample.ofd" "$work/ofd.png" \
    >"$work/thumb.log" 2>&1 || fail "the thumbnailer from the package on an OFD file: $(cat "$work/thumb.log")"

# The launcher runs its whole start-up from the unpacked folder: it finds its core plug-in and
# reaches the last step, starting the updater, which is a probe here.
cat >"$reader/AppUpdate" <<EOF
#!/bin/sh
touch "$work/updater-started"
EOF
chmod 0755 "$reader/AppUpdate"
# Its single-instance semaphores outlive a killed process: given a namespace of their own where
# possible, they end with it.
own_ipc=()
unshare --ipc true 2>/dev/null && own_ipc=(unshare --ipc)
"${own_ipc[@]}" "$root/usr/bin/norvaledocs" "$work/page.pdf" >"$work/app.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -e "$work/updater-started" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
done
if [ ! -e "$work/updater-started" ]; then
    fail "the unpacked launcher did not finish its start-up: $(cat "$work/app.log")"
fi
kill -0 "${pids[-1]}" 2>/dev/null || fail "the unpacked launcher ended: $(cat "$work/app.log")"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS"
