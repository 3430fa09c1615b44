#!/usr/bin/env bash
# Makes the Windows installer norvaledocs-<version>-setup.exe with NSIS from a Windows
# installation folder (the one scripts/build-windows.sh fills: app.exe, its DLLs, platforms/,
# addons/, languages/, ...). The uninstaller removes exactly the files listed here, so it never
# deletes anything it did not install.
# Usage: build-installer.sh WINDOWS_ROOT OUTPUT_DIR VERSION
# Prints the path of the installer on its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -ne 3 ]; then
    echo "usage: $0 WINDOWS_ROOT OUTPUT_DIR VERSION" >&2
    exit 2
fi
source_root=$(cd "$1" && pwd)
mkdir -p "$2"
output=$(cd "$2" && pwd)
version=$3
if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
    echo "build-installer: the version must be MAJOR.MINOR.PATCH, not $version" >&2
    exit 2
fi
command -v makensis >/dev/null 2>&1 || { echo "build-installer: makensis is missing (Debian package nsis)" >&2; exit 1; }
[ -f "$source_root/app.exe" ] || { echo "build-installer: $source_root holds no app.exe" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/norvaledocs-nsis.XXXXXX")
trap 'rm -rf "$work"' EXIT

# NSIS would read "$" as a variable and '"' as the end of the text: such names are refused.
check_name() {
    if [[ "$1" == *[\$\"]* ]]; then
        echo "build-installer: cannot install a name with \$ or a double quote: $1" >&2
        exit 1
    fi
}
windows_path() { printf '%s' "${1//\//\\}"; }

files="$work/files.nsh"
unfiles="$work/unfiles.nsh"
: >"$files"
: >"$unfiles"
while IFS= read -r -d '' folder; do
    relative=${folder#"$source_root"}
    relative=${relative#/}
    check_name "$folder"
    if [ -z "$relative" ]; then
        echo 'SetOutPath "$INSTDIR"' >>"$files"
    else
        echo "SetOutPath \"\$INSTDIR\\$(windows_path "$relative")\"" >>"$files"
    fi
    while IFS= read -r -d '' path; do
        check_name "$path"
        echo "File \"$path\"" >>"$files"
        echo "Delete \"\$INSTDIR\\$(windows_path "${path#"$source_root"/}")\"" >>"$unfiles"
    # Log files are what a run left behind, never part of the installation.
    done < <(find "$folder" -mindepth 1 -maxdepth 1 -type f ! -name '*.log' -print0 | sort -z)
done < <(find "$source_root" -type d -print0 | sort -z)
# Folders deepest first, each removed only when empty.
while IFS= read -r -d '' folder; do
    echo "RMDir \"\$INSTDIR\\$(windows_path "${folder#"$source_root"/}")\"" >>"$unfiles"
done < <(find "$source_root" -mindepth 1 -type d -print0 | sort -rz)

setup="$output/norvaledocs-$version-setup.exe"
# NORVALE_NSIS_COMPRESSOR (zlib, bzip2, lzma) trades size for time; lzma unless set.
makensis -V2 -NOCD -DCOMPRESSOR="${NORVALE_NSIS_COMPRESSOR:-lzma}" -DVERSION="$version" -DOUTFILE="$setup" -DFILES="$files" \
    -DUNFILES="$unfiles" -DICON="$here/../../app/resources/ofd_reader.ico" \
    "$here/norvaledocs.nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; exit 1; }
echo "$setup"
