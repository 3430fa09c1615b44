#!/usr/bin/env bash
# Cross-builds the 32-bit Windows deliverables from Debian and installs them into PREFIX
# (default: _install-win32/ in the source tree), laid out as a user's installation.
#
# Usage: build-windows.sh [PREFIX]
#
# Every library the Windows side needs (Qt's qtbase, libjpeg-turbo, freetype, libzip, qpdf,
# poppler with its Qt 5 front end, OpenSSL, log4cpp) is built from Debian's own source package,
# fetched with apt-get through a private deb-src list kept in the cache, so the system's apt
# set-up stays untouched. Each one is built once per source version into
#   ${XDG_CACHE_HOME:-~/.cache}/norvaledocs-windows/<package>-<version>/
# and marked done there by its own stamp: an interrupted build resumes with the first library
# not yet done, and a machine that has built once only rebuilds the project itself.
#
# Environment: NORVALE_WIN_JOBS (parallel jobs, default: the CPUs this process may use),
# NORVALE_WIN_REFRESH=1 (fetch Debian's source lists again), NORVALE_WIN_DEPS_ONLY=1 (stop
# after the libraries), NORVALE_WIN_BUILD_DIR (the project's build folder, default
# build/win32 in the source tree).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$top/_install-win32}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/norvaledocs-windows
jobs=${NORVALE_WIN_JOBS:-$(nproc)}
build_dir=${NORVALE_WIN_BUILD_DIR:-$top/build/win32}
triplet=i686-w64-mingw32
sysroot=/usr/$triplet

say() { echo "build-windows: $*"; }
die() {
    echo "build-windows: FAILED: $*" >&2
    exit 1
}

for tool in ${triplet}-g++-posix ${triplet}-gcc-posix ${triplet}-windres cmake make perl \
    apt-get dpkg-source pkg-config; do
    command -v "$tool" >/dev/null 2>&1 ||
        die "$tool not found; run scripts/setup.sh (packages of scripts/packages/windows.txt)"
done
[ -f "$sysroot/include/zlib.h" ] || die "zlib for MinGW missing (package libz-mingw-w64-dev)"

mkdir -p "$cache"
# One build at a time per cache: two would build into the same folders.
exec 9>"$cache/lock"
flock -n 9 || die "another build-windows.sh is using $cache"
# A failing or interrupted run stops the builds it started in the background.
kill_tree() {
    local child
    for child in $(pgrep -P "$1"); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
}
trap 'for pid in $(jobs -p); do kill_tree "$pid"; done' EXIT

# --- The cross compilers: the POSIX-thread MinGW-w64 under their plain names --------------
# Qt's build and OpenSSL's pick the compiler from a prefix (CROSS_COMPILE); a folder of links
# put first on PATH makes that prefix mean the POSIX-thread variant, which QtTest needs.
tools=$cache/toolchain
if [ ! -x "$tools/${triplet}-g++" ]; then
    mkdir -p "$tools"
    ln -sf "$(command -v ${triplet}-gcc-posix)" "$tools/${triplet}-gcc"
    ln -sf "$(command -v ${triplet}-g++-posix)" "$tools/${triplet}-g++"
    ln -sf "$(command -v ${triplet}-gcc-posix)" "$tools/${triplet}-cc"
fi
export PATH=$tools:$PATH
compiler_version=$(${triplet}-g++-posix -dumpfullversion)

# --- Debian's source packages ----------------------------------------------------------
aptdir=$cache/apt
mkdir -p "$aptdir/lists/partial" "$aptdir/archives/partial" "$aptdir/downloads"
# The same archives as the system's own list, as deb-src.
if [ ! -f "$aptdir/sources.sources" ]; then
    cat >"$aptdir/sources.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi
apt_opts=(-o "Dir::Etc::sourcelist=$aptdir/sources.sources" -o Dir::Etc::sourceparts=/dev/null
    -o "Dir::State::Lists=$aptdir/lists" -o "Dir::Cache=$aptdir" -o "Dir::Cache::archives=$aptdir/archives"
    -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
if [ ! -f "$aptdir/lists.done" ] || [ "${NORVALE_WIN_REFRESH:-0}" = 1 ]; then
    say "fetching Debian's source lists"
    apt-get "${apt_opts[@]}" -qq update || die "apt-get update of the source lists failed"
    touch "$aptdir/lists.done"
fi

# Prints the newest version of source package $1 whose files the archive serves: a version
# can stay in the lists after its files have gone, and then the next older one is used.
source_version() {
    local package=$1 version
    if [ -f "$aptdir/downloads/$package.version" ]; then
        cat "$aptdir/downloads/$package.version"
        return
    fi
    for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" 2>/dev/null |
        sed -n 's/^Version: //p' | sort -rV | uniq); do
        local dir=$aptdir/downloads/$package-$version
        mkdir -p "$dir"
        if (cd "$dir" && apt-get "${apt_opts[@]}" -qq source --download-only \
            "$package=$version" >"$dir/fetch.log" 2>&1); then
            echo "$version" >"$aptdir/downloads/$package.version"
            echo "$version"
            return
        fi
        echo "build-windows: the archive does not serve $package $version, trying an older one" >&2
        rm -rf "$dir"
    done
    return 1
}

# Unpacks source package $1 at version $2 (with Debian's patches) into $3.
unpack() {
    local package=$1 version=$2 into=$3
    if [ -f "$into/.unpacked" ]; then
        return
    fi
    rm -rf "$into"
    local dsc
    dsc=$(ls "$aptdir/downloads/$package-$version/"*.dsc)
    dpkg-source --no-check --no-copy -x "$dsc" "$into" >"$into.unpack.log" 2>&1 ||
        die "unpacking $package failed (see $into.unpack.log)"
    touch "$into/.unpacked"
}

# The folder where library $1 is built and installed: one per source version and compiler.
declare -A dep_dir
declare -A dep_version
plan() {
    local name=$1 package=$2 version
    version=$(source_version "$package") || die "no source of $package could be fetched"
    dep_version[$name]=$version
    dep_dir[$name]=$cache/$name-${version//[~:]/_}-gcc$compiler_version
}

# --- The CMake toolchain for every CMake-built library -----------------------------------
toolchain=$top/cmake/toolchain-mingw32.cmake
# Runs build step $2 of library $1 unless its stamp says it is done; logs into its folder.
build_dep() {
    local name=$1 step=$2
    local dir=${dep_dir[$name]}
    if [ -f "$dir/done" ]; then
        return
    fi
    mkdir -p "$dir"
    say "building $name ${dep_version[$name]}"
    local start=$SECONDS
    "$step" "$name" "$dir"
    # Only the installed files are used from now on; the sources and objects would take
    # most of the cache's space.
    rm -rf "$dir/build" "$dir/src"
    touch "$dir/done"
    say "built $name in $((SECONDS - start)) s"
}

# The pkg-config and CMake search paths for the libraries in the arguments.
roots_of() {
    local out=$sysroot name
    for name in "$@"; do out="$out;${dep_dir[$name]}/install"; done
    echo "$out"
}
pkgconfig_of() {
    local out=$sysroot/lib/pkgconfig name
    for name in "$@"; do out="$out:${dep_dir[$name]}/install/lib/pkgconfig"; done
    echo "$out"
}

step_qtbase() {
    local dir=$2
    unpack qtbase-opensource-src "${dep_version[qtbase]}" "$dir/src"
    mkdir -p "$dir/build"
    # Only the modules the programs, the libraries and the tests use: Core, Gui, Widgets,
    # Network, PrintSupport, Test and Xml (poppler's Qt 5 front end); no SQL, Concurrent,
    # D-Bus, OpenGL or Vulkan. Debian's source has no wintab.h, so no tablet events.
    (cd "$dir/build" && MAKEFLAGS=-j$jobs "$dir/src/configure" -prefix "$dir/install" \
        -opensource -confirm-license -xplatform win32-g++ \
        -device-option CROSS_COMPILE=${triplet}- -release -shared -strip \
        -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -no-vulkan \
        -no-feature-sql -no-feature-concurrent -no-feature-direct2d -no-feature-tabletevent \
        -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz -no-fontconfig \
        -no-openssl) >"$dir/configure.log" 2>&1 ||
        die "configuring qtbase failed (see $dir/configure.log)"
    make -C "$dir/build" -j"$jobs" >"$dir/build.log" 2>&1 ||
        die "building qtbase failed (see $dir/build.log)"
    make -C "$dir/build" install >"$dir/install.log" 2>&1 ||
        die "installing qtbase failed (see $dir/install.log)"
}

# Configures and builds the CMake project in $dir/src against the libraries named in $deps;
# the remaining arguments go to CMake.
cmake_project() {
    local name=$1 dir=$2 target=$3
    shift 3
    # The host's pkg-config would hand the cross build the host's libraries (zlib, NSS, glib).
    PKG_CONFIG_LIBDIR=$(pkgconfig_of $deps) PKG_CONFIG_PATH= \
        cmake -S "$dir/src" -B "$dir/build" -G "Unix Makefiles" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DNORVALE_WIN_ROOTS="$(roots_of $deps)" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/install" "$@" \
        >"$dir/configure.log" 2>&1 ||
        die "configuring $name failed (see $dir/configure.log)"
    cmake --build "$dir/build" -j"$jobs" ${target:+--target $target} >"$dir/build.log" 2>&1 ||
        die "building $name failed (see $dir/build.log)"
}

step_libjpeg() {
    local dir=$2 deps=
    unpack libjpeg-turbo "${dep_version[libjpeg]}" "$dir/src"
    cmake_project "$1" "$dir" "" -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DENABLE_STATIC=OFF
    cmake --install "$dir/build" >"$dir/install.log" 2>&1 || die "installing $1 failed"
}

step_freetype() {
    local dir=$2 deps=
    unpack freetype "${dep_version[freetype]}" "$dir/src"
    cmake_project "$1" "$dir" "" -DBUILD_SHARED_LIBS=ON -DFT_DISABLE_HARFBUZZ=ON \
        -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_PNG=ON -DFT_REQUIRE_ZLIB=ON
    cmake --install "$dir/build" >"$dir/install.log" 2>&1 || die "installing $1 failed"
}

step_libzip() {
    local dir=$2 deps=
    unpack libzip "${dep_version[libzip]}" "$dir/src"
    cmake_project "$1" "$dir" "" -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
        -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
        -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF \
        -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF
    cmake --install "$dir/build" >"$dir/install.log" 2>&1 || die "installing $1 failed"
}

step_qpdf() {
    local dir=$2 deps=libjpeg
    unpack qpdf "${dep_version[qpdf]}" "$dir/src"
    # The library only, with its own crypto; GCC 12's headers no longer bring <cstdint> in
    # where one of its headers relies on that: no tools, examples, documentation or tests.
    cmake_project "$1" "$dir" libqpdf -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF \
        -DUSE_IMPLICIT_CRYPTO=OFF -DREQUIRE_CRYPTO_NATIVE=ON -DINSTALL_EXAMPLES=OFF \
        -DINSTALL_MANUAL=OFF -DLIBJPEG_H_PATH="${dep_dir[libjpeg]}/install/include" \
        -DLIBJPEG_LIB_PATH="${dep_dir[libjpeg]}/install/lib/libjpeg.dll.a" \
        -DZLIB_H_PATH="$sysroot/include" -DZLIB_LIB_PATH="$sysroot/lib/libz.dll.a" \
        -DCMAKE_CXX_FLAGS="-include cstdint"
    # Its installation of the MinGW runtime belongs to the tools, which are not built; its
    # DLL and import library come without a component of their own.
    mkdir -p "$dir/build/qpdf/extra-dlls"
    local component
    for component in lib dev Unspecified; do
        cmake --install "$dir/build" --component $component >>"$dir/install.log" 2>&1 ||
            die "installing $1 failed"
    done
}

step_poppler() {
    local dir=$2 deps="qtbase libjpeg freetype"
    unpack poppler "${dep_version[poppler]}" "$dir/src"
    cmake_project "$1" "$dir" "" -DENABLE_QT5=ON -DENABLE_QT6=OFF -DENABLE_BOOST=OFF \
        -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_GLIB=OFF -DENABLE_CPP=OFF \
        -DENABLE_UTILS=OFF -DENABLE_LIBCURL=OFF -DENABLE_LIBOPENJPEG=none -DENABLE_LCMS=OFF \
        -DENABLE_LIBTIFF=OFF -DWITH_Cairo=OFF -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF \
        -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF -DBUILD_MANUAL_TESTS=OFF \
        -DENABLE_GOBJECT_INTROSPECTION=OFF -DWITH_GObjectIntrospection=OFF \
        -DENABLE_ZLIB_UNCOMPRESS=OFF -DENABLE_ZLIB=ON -DRUN_GPERF_IF_PRESENT=OFF \
        -DENABLE_UNSTABLE_API_ABI_HEADERS=OFF -DTESTDATADIR=/nonexistent \
        -DQt5_DIR="${dep_dir[qtbase]}/install/lib/cmake/Qt5"
    cmake --install "$dir/build" >"$dir/install.log" 2>&1 || die "installing $1 failed"
}

step_openssl() {
    local dir=$2
    unpack openssl "${dep_version[openssl]}" "$dir/src"
    # The libraries only (libcrypto for DER and SM3, libssl beside it), no engines or modules
    # to load at run time; built inside the unpacked tree, as OpenSSL expects.
    (cd "$dir/src" && ./Configure mingw --cross-compile-prefix=${triplet}- \
        --prefix="$dir/install" --libdir=lib shared no-tests no-asm no-engine \
        no-module no-legacy) >"$dir/configure.log" 2>&1 ||
        die "configuring openssl failed (see $dir/configure.log)"
    make -C "$dir/src" -j"$jobs" build_libs >"$dir/build.log" 2>&1 ||
        die "building openssl failed (see $dir/build.log)"
    make -C "$dir/src" install_dev install_runtime_libs >"$dir/install.log" 2>&1 ||
        die "installing openssl failed (see $dir/install.log)"
}

step_log4cpp() {
    local dir=$2 deps=
    unpack log4cpp "${dep_version[log4cpp]}" "$dir/src"
    # Its MinGW configuration redefines int64_t as __int64, which MinGW-w64's own <stdint.h>
    # already declares: the type becomes "long long long". MinGW-w64 needs no such help.
    sed -i 's/^#define int64_t __int64$//' "$dir/src/include/log4cpp/config-MinGW32.h"
    # Its CMake file gives every Windows linker MSVC's option, which MinGW's ld reads as a file.
    sed -i 's|PROPERTIES LINK_FLAGS /NODEFAULTLIB:msvcrt|PROPERTIES LINK_FLAGS ""|' "$dir/src/CMakeLists.txt"
    cmake_project "$1" "$dir" "" -DBUILD_SHARED_LIBS=ON
    cmake --install "$dir/build" >"$dir/install.log" 2>&1 || die "installing $1 failed"
    # Its install rules leave out the DLL itself and a pkg-config file: add both.
    mkdir -p "$dir/install/bin" "$dir/install/lib/pkgconfig"
    cp "$dir/build/liblog4cpp.dll" "$dir/install/bin/" || die "the log4cpp DLL was not built"
    cat >"$dir/install/lib/pkgconfig/log4cpp.pc" <<EOF
prefix=$dir/install
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: log4cpp
Description: C++ logging library
Version: ${dep_version[log4cpp]%%-*}
Libs: -L\${libdir} -llog4cpp -lws2_32
Cflags: -I\${includedir}
EOF
}

for pair in qtbase:qtbase-opensource-src libjpeg:libjpeg-turbo freetype:freetype \
    libzip:libzip qpdf:qpdf poppler:poppler openssl:openssl; do
    plan "${pair%%:*}" "${pair#*:}"
done
have_log4cpp=0
if plan_out=$(source_version log4cpp 2>&1); then
    plan log4cpp log4cpp
    have_log4cpp=1
else
    say "log4cpp: the archive serves no source of it; building without it"
fi

# Qt (then poppler, which needs it) is the long chain; the small libraries build beside it.
wait_all() {
    local pid status=0
    for pid in "$@"; do wait "$pid" || status=1; done
    return $status
}
(build_dep qtbase step_qtbase) &
qt_chain=$!
(
    build_dep libjpeg step_libjpeg
    build_dep freetype step_freetype
    build_dep libzip step_libzip
    build_dep qpdf step_qpdf
    build_dep openssl step_openssl
    if [ $have_log4cpp = 1 ]; then build_dep log4cpp step_log4cpp; fi
) &
small_chain=$!
wait_all $qt_chain $small_chain || die "a library failed to build (see above)"
build_dep poppler step_poppler
say "all libraries are built (cache: $cache, $(du -sh "$cache" | cut -f1))"

if [ "${NORVALE_WIN_DEPS_ONLY:-0}" = 1 ]; then
    exit 0
fi

# --- The project itself -----------------------------------------------------------------
all_deps="qtbase libjpeg freetype libzip qpdf poppler openssl"
if [ $have_log4cpp = 1 ]; then all_deps="$all_deps log4cpp"; fi
qt=${dep_dir[qtbase]}/install
mkdir -p "$build_dir"
say "building the project in $build_dir"
# lrelease is a host program: the translations are made with the host's Qt tools.
PKG_CONFIG_LIBDIR=$(pkgconfig_of $all_deps) PKG_CONFIG_PATH= \
    cmake -S "$top" -B "$build_dir" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DNORVALE_WIN_ROOTS="$(roots_of $all_deps)" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DNORVALE_BUILD_BENCH=OFF \
    -DNORVALE_ZOZOVAZI_LOG4CPP=$([ $have_log4cpp = 1 ] && echo ON || echo OFF) \
    -DQt5LinguistTools_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools \
    >"$build_dir.configure.log" 2>&1 || {
    tail -n 30 "$build_dir.configure.log"
    die "configuring the project failed (see $build_dir.configure.log)"
}
cmake --build "$build_dir" -j"$jobs" >"$build_dir.build.log" 2>&1 || {
    grep -E 'error|Error' "$build_dir.build.log" | head -n 30
    die "building the project failed (see $build_dir.build.log)"
}
cmake --install "$build_dir" >"$build_dir.install.log" 2>&1 ||
    die "installing the project failed (see $build_dir.install.log)"

# --- What the programs load: Qt's plug-ins and every DLL they need ------------------------
copy_plugin() {
    mkdir -p "$prefix/$1"
    cp -u "$qt/plugins/$1/$2.dll" "$prefix/$1/"
}
copy_plugin platforms qwindows
copy_plugin platforms qoffscreen
copy_plugin platforms qminimal
# Without it Qt lists no printer.
copy_plugin printsupport windowsprintersupport
copy_plugin styles qwindowsvistastyle
for format in qgif qico qjpeg; do copy_plugin imageformats $format; done

# The folders where DLLs may come from: our libraries', Qt's, MinGW's runtime and zlib.
dll_dirs=("$qt/bin" "$(dirname "$(${triplet}-g++-posix -print-libgcc-file-name)")" "$sysroot/lib")
for name in $all_deps; do dll_dirs+=("${dep_dir[$name]}/install/bin"); done
# Copies every DLL that a program or library of the installation imports, and what those
# import in turn, to the top of the installation.
pending=$(find "$prefix" -name '*.exe' -o -name '*.dll')
declare -A seen
system_dlls=
while [ -n "$pending" ]; do
    next=
    for file in $pending; do
        for dll in $(${triplet}-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
            [ -n "${seen[$dll]:-}" ] && continue
            seen[$dll]=1
            [ -f "$prefix/$dll" ] && continue
            found=
            for d in "${dll_dirs[@]}"; do
                if [ -f "$d/$dll" ]; then found=$d/$dll; break; fi
            done
            if [ -z "$found" ]; then
                # Our own libraries are installed by the project itself.
                [ -n "$(find "$prefix" -name "$dll" -print -quit)" ] && continue
                # What none of them provides is Windows' own (kernel32, d3d11, winspool, ...).
                system_dlls="$system_dlls $dll"
                continue
            fi
            cp "$found" "$prefix/"
            next="$next $prefix/$dll"
        done
    done
    pending=$next
done
say "taken from Windows itself:$system_dlls"
say "installed into $prefix ($(du -sh "$prefix" | cut -f1))"
