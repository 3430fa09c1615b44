#!/usr/bin/env bash
# Installs the Debian package made from this build tree into a throw-away Debian root (made with
# debootstrap, with the tools of a desktop: xdg-utils and the MIME and desktop databases),
# checks that the reader starts by version and through xdg-open on an OFD file, then purges it
# and checks that the root is as it was before.
# Usage: test_deb_install.sh SOURCE_DIR BUILD_DIR VERSION
# The base system is kept in ~/.cache/norvaledocs-debroot (about 45 MB) with the downloaded
# packages, so later runs download nothing that has not changed.
# Exit code 0 passed, 1 failed, 77 skipped (not root, no debootstrap, or no network).
set -uo pipefail
source_dir=$1
build_dir=$2
version=$3

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: making and entering a throw-away root needs root"
    exit 77
fi
for tool in debootstrap chroot unshare mount python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed (scripts/packages/packaging.txt lists it)"
        exit 77
    fi
done
. /etc/os-release
suite=${VERSION_CODENAME:-bookworm}
mirror=http://deb.debian.org/debian
cache="${XDG_CACHE_HOME:-$HOME/.cache}/norvaledocs-debroot"
tarball="$cache/$suite-minbase.tgz"
mkdir -p "$cache/archives/partial"
# Runs from other build trees share the cache: one at a time.
exec 8>"$cache/lock"
if ! flock -w 900 8; then
    echo "FAIL: another run kept $cache locked for 15 minutes"
    exit 1
fi

started=$(date +%s)
step() { echo "--- $* ($(($(date +%s) - started)) s)"; }

work=$(realpath "$(mktemp -d "$build_dir/test_deb_install.XXXXXX")")
root="$work/root"
pids=()
# Every process that runs in the throw-away root was started by this test.
stop_root_processes() {
    local entry
    for entry in /proc/[0-9]*; do
        case "$(readlink "$entry/root" 2>/dev/null)" in
        "$root" | "$root (deleted)") kill -9 "${entry#/proc/}" 2>/dev/null ;;
        esac
    done
    for pid in "${pids[@]}"; do
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    pids=()
}
cleanup() {
    stop_root_processes
    for mount_point in "$root/var/cache/apt/archives" "$root/proc"; do
        mountpoint -q "$mount_point" && umount -l "$mount_point"
    done
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Commands in the root get their own IPC namespace, so the reader's semaphores end with it.
in_root() { unshare --ipc chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

step "the package"
deb=$(bash "$source_dir/packaging/debian/build-deb.sh" "$build_dir" "$work/out" | tail -n 1)
[ -f "$deb" ] || { echo "FAIL: build-deb.sh made no package"; exit 1; }

step "the throw-away root"
if [ ! -s "$tarball" ]; then
    if ! debootstrap --variant=minbase --make-tarball="$tarball.part" "$suite" "$work/tarball" \
        "$mirror" >"$work/debootstrap.log" 2>&1; then
        rm -f "$tarball.part"
        if grep -qiE 'resolve|connect|network|download' "$work/debootstrap.log"; then
            echo "SKIP: $mirror cannot be reached: $(tail -n 2 "$work/debootstrap.log")"
            exit 77
        fi
        cat "$work/debootstrap.log"
        exit 1
    fi
    mv "$tarball.part" "$tarball"
fi
if ! debootstrap --variant=minbase --unpack-tarball="$tarball" "$suite" "$root" "$mirror" \
    >"$work/debootstrap.log" 2>&1; then
    cat "$work/debootstrap.log"
    exit 1
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"

step "a desktop's tools in the root"
if ! in_root apt-get update -qq >"$work/apt.log" 2>&1; then
    echo "SKIP: the root cannot reach $mirror: $(tail -n 2 "$work/apt.log")"
    exit 77
fi
in_root apt-get install -y -qq --no-install-recommends xdg-utils libfile-mimeinfo-perl \
    shared-mime-info desktop-file-utils >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log"; exit 1; }

# What the root holds, with contents, outside the folders that only record history or caches.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run \
        -o -path ./tmp -o -path ./root -o -path ./var/cache -o -path ./var/log \
        -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./etc/resolv.conf \) -prune \
        -o -printf '%y %m %p %l\n' | sort) >"$1.list"
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./sys -o -path ./run \
        -o -path ./tmp -o -path ./root -o -path ./var/cache -o -path ./var/log \
        -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./etc/resolv.conf \) -prune \
        -o -type f -print0 | sort -z | xargs -0 md5sum) >"$1.md5"
}
snapshot "$work/before"
[ "$(wc -l <"$work/before.md5")" -gt 1000 ] || fail "the snapshot of the root is nearly empty"

step "apt-get install of the package"
cp "$deb" "$root/tmp/"
if ! in_root apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" \
    >"$work/apt.log" 2>&1; then
    cat "$work/apt.log"
    exit 1
fi
answer=$(in_root norvaledocs --version 2>&1)
[ "$answer" = "norvaledocs $version" ] || fail "norvaledocs --version in the root says: $answer"
answer=$(in_root norvaledocs-thumbnailer --version 2>/dev/null)
[ "$answer" = "norvaledocs-thumbnailer $version" ] || fail "the thumbnailer in the root says: $answer"

cp "$source_dir/tests/data/ofd/sample.ofd" "$root/tmp/invoice.ofd"
type=$(in_root xdg-mime query filetype /tmp/invoice.ofd 2>&1)
[ "$type" = "application/ofd" ] || fail "xdg-mime sees invoice.ofd as: $type"
handler=$(in_root xdg-mime query default application/ofd 2>&1)
[ "$handler" = "norvaledocs.desktop" ] || fail "xdg-mime's reader for OFD files: $handler"

step "xdg-open invoice.ofd"
install -d -m 0700 "$root/tmp/runtime"
# A desktop session without a screen: xdg-open asks for a display, the reader draws offscreen.
in_root DISPLAY=:99 QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/runtime xdg-open /tmp/invoice.ofd \
    >"$work/xdg-open.log" 2>&1 &
pids+=($!)
reader=""
for _ in $(seq 1 100); do
    for pid in $(pgrep -f -- "/tmp/invoice.ofd"); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] || continue
        case "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" in
        *norvaledocs" /tmp/invoice.ofd "* | */norvaledocs/app" /tmp/invoice.ofd "*) reader=$pid ;;
        esac
    done
    [ -n "$reader" ] && break
    sleep 0.1
done
if [ -z "$reader" ]; then
    fail "xdg-open started no reader on invoice.ofd: $(cat "$work/xdg-open.log")"
    ps -eo pid,args | grep -F invoice.ofd | grep -v grep
else
    pids+=("$reader")
    sleep 1
    kill -0 "$reader" 2>/dev/null || fail "the reader started by xdg-open ended: $(cat "$work/xdg-open.log")"
fi
stop_root_processes

step "apt-get purge"
if ! in_root apt-get purge -y -qq norvaledocs >"$work/apt.log" 2>&1 ||
    ! in_root apt-get autoremove --purge -y -qq >>"$work/apt.log" 2>&1; then
    cat "$work/apt.log"
    exit 1
fi
snapshot "$work/after"
if ! diff -u "$work/before.list" "$work/after.list" >"$work/left.diff"; then
    fail "files left or changed after the purge:"
    grep '^[-+][^-+]' "$work/left.diff" | head -n 40
fi
if ! diff -u "$work/before.md5" "$work/after.md5" >"$work/changed.diff"; then
    fail "contents changed after the purge:"
    grep '^[-+][^-+]' "$work/changed.diff" | head -n 40
fi

step "done"
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "PASS"
