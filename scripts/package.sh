#!/usr/bin/env bash
# Builds the packages into _packages/: the Debian package norvaledocs_<version>_amd64.deb and,
# when the Windows build is there or can be made with scripts/build-windows.sh, the Windows
# installer norvaledocs-<version>-setup.exe.
# Usage: package.sh [--no-windows]
#   --no-windows  make the Debian package only
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

windows=yes
for argument in "$@"; do
    case "$argument" in
    --no-windows) windows=no ;;
    *)
        echo "usage: $0 [--no-windows]" >&2
        exit 2
        ;;
    esac
done

bash scripts/setup.sh

# A release build installed under /usr, with Debian's hardening flags. Libraries go into
# /usr/lib itself (not the multiarch folder), so the reader lives in /usr/lib/norvaledocs.
# The flags reach this configuration only, never the Windows cross build.
build="$top/build/package"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
echo "=== package: build ==="
CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS) cmake -S "$top" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib \
    -DNORVALE_BUILD_TESTS=OFF -DNORVALE_BUILD_BENCH=OFF >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; exit 1; }
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$build.build.log" 2>&1 ||
    { grep -E 'error|Error' "$build.build.log" | head -n 40 >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

mkdir -p "$top/_packages"
echo "=== package: Debian package ==="
deb=$(bash packaging/debian/build-deb.sh "$build" "$top/_packages" | tail -n 1)
echo "package: $deb"

if [ "$windows" = yes ]; then
    echo "=== package: Windows installer ==="
    if [ ! -f "$top/_install-win32/app.exe" ] && [ -f scripts/build-windows.sh ]; then
        bash scripts/build-windows.sh
    fi
    if [ -f "$top/_install-win32/app.exe" ]; then
        setup=$(bash packaging/windows/build-installer.sh "$top/_install-win32" "$top/_packages" \
            "$version" | tail -n 1)
        echo "package: $setup"
    else
        echo "package: no Windows build in _install-win32/ (scripts/build-windows.sh makes it): no installer made" >&2
        exit 1
    fi
fi
