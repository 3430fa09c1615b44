#!/usr/bin/env bash
# Makes the Debian package from a configured and built tree: installs it under /usr into a
# staging folder, strips the binaries, computes the dependencies from them with
# dpkg-shlibdeps and writes norvaledocs_<version>_amd64.deb into the output folder.
# Usage: build-deb.sh BUILD_DIR OUTPUT_DIR
# Prints the path of the package on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR OUTPUT_DIR" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
mkdir -p "$2"
output=$(cd "$2" && pwd)

for tool in dpkg-deb dpkg-shlibdeps objdump strip file; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "build-deb: $tool is missing (Debian packages dpkg-dev, binutils, file)" >&2
        exit 1
    fi
done

# The version is the project's, as the build tree was configured with it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if [ -z "$version" ]; then
    echo "build-deb: no project version in $build/CMakeCache.txt" >&2
    exit 1
fi
package=norvaledocs
arch=$(dpkg --print-architecture)

work=$(mktemp -d "${TMPDIR:-/tmp}/norvaledocs-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
# dpkg-shlibdeps expects a source package around the tree: debian/control and debian/<package>.
mkdir -p "$work/debian"
root="$work/debian/$package"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/debian/control"

DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }

# Debian's own documentation files and the lintian notes on what is kept on purpose.
install -D -m 0644 "$here/copyright" "$root/usr/share/doc/$package/copyright"
gzip -9nc "$here/changelog" >"$root/usr/share/doc/$package/changelog.gz"
install -D -m 0644 "$here/lintian-overrides" "$root/usr/share/lintian/overrides/$package"
chmod 0644 "$root/usr/share/doc/$package/changelog.gz"
changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$here/changelog")
if [ "$changelog_version" != "$version" ]; then
    echo "build-deb: packaging/debian/changelog starts with $changelog_version, the project is $version: add an entry" >&2
    exit 1
fi

# Manual pages compressed, as dh_compress does.
if [ -d "$root/usr/share/man" ]; then
    find "$root/usr/share/man" -type f -name '*.[1-9]' -exec gzip -9n {} +
fi

# Strip as dh_strip does: no symbols beyond those needed, no compiler notes.
elf_files=()
while IFS= read -r -d '' path; do
    if file -b "$path" | grep -q '^ELF'; then
        elf_files+=("$path")
    fi
done < <(find "$root" -type f -print0)
for path in "${elf_files[@]}"; do
    case $(file -b "$path") in
    *"shared object"*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$path" ;;
    *) strip --remove-section=.comment --remove-section=.note "$path" ;;
    esac
done

# Modes as Debian expects them: folders and programs 0755, everything else 0644; shared
# objects are not programs unless they are also executables (pie programs say so).
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod go-w {} +
for path in "${elf_files[@]}"; do
    if objdump -p "$path" | grep -q '^ *SONAME' || [[ "$path" == *.so ]]; then
        chmod 0644 "$path"
    else
        chmod 0755 "$path"
    fi
done

# Shared libraries in the public library folders get a shlibs entry and the ldconfig trigger.
mkdir -p "$root/DEBIAN"
: >"$work/shlibs"
while IFS= read -r -d '' path; do
    soname=$(objdump -p "$path" | sed -n 's/^ *SONAME *//p')
    [ -n "$soname" ] || continue
    if [[ "$soname" =~ ^(.*)\.so\.([0-9]+)$ ]]; then
        echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $package (>= $version)" >>"$work/shlibs"
    fi
done < <(find "$root/usr/lib" -maxdepth 2 -path "$root/usr/lib/$package" -prune -o -type f -name 'lib*.so.*' -print0)
if [ -s "$work/shlibs" ]; then
    sort -u "$work/shlibs" >"$root/DEBIAN/shlibs"
    echo "activate-noawait ldconfig" >"$root/DEBIAN/triggers"
    chmod 0644 "$root/DEBIAN/shlibs" "$root/DEBIAN/triggers"
fi

# Dependencies from the binaries. Libraries of this package are found in the tree through
# the programs' $ORIGIN run paths; they add no dependency.
(cd "$work" && dpkg-shlibdeps -O -x"$package" -l"$root/usr/lib/$package" \
    "${elf_files[@]}") >"$work/substvars" 2>"$work/shlibdeps.log" ||
    { cat "$work/shlibdeps.log" >&2; exit 1; }
# The private libraries carry no version in their names, which dpkg-shlibdeps remarks on.
grep -v -e "binaries to analyze should already be installed" \
    -e "can't extract name and version from library name" "$work/shlibdeps.log" >&2 || true
depends=$(sed -n 's/^shlibs:Depends=//p' "$work/substvars")

installed_size=$(du -sk --apparent-size --exclude=DEBIAN "$root" | cut -f1)
cat >"$root/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: Norvale <packages@norvale.example>
Installed-Size: $installed_size
Depends: $depends
Recommends: shared-mime-info, desktop-file-utils, xdg-utils, qt5-image-formats-plugins, fonts-wqy-zenhei | fonts-noto-cjk
Suggests: cups
Section: text
Priority: optional
Homepage: https://norvale.example/norvaledocs
Description: reader for OFD, PDF and XPS documents, and a print library
 Norvale Docs shows fixed-layout documents: OFD (GB/T 33190), PDF and XPS.
 A second start hands its files to the reader that already runs.
 .
 The package also holds pressgate, a library that prints such documents
 without a window of its own (JSON requests in, JSON replies out), with its
 header, CMake package and pkg-config file, the command-line program
 pressgate-print, and a thumbnailer that gives file managers previews of OFD
 and XPS files.
EOF
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$output/${package}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
