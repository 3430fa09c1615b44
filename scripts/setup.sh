#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing. Only the installation
# runs as root (through sudo when the user is not root); everything else stays the user's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=()
while read -r name; do
    [ -n "$name" ] && packages+=("$name")
done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here"/packages/*.txt | sort -u)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "setup: root rights are needed to install packages, and sudo is not available" >&2
        exit 1
    fi
}

# Packages of a foreign architecture (wine32:i386) need that architecture enabled first.
need_update=0
for name in "${packages[@]}"; do
    case "$name" in
    *:i386)
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            echo "setup: enabling the i386 architecture for ${name}"
            as_root dpkg --add-architecture i386
            need_update=1
        fi
        ;;
    esac
done

missing=()
for name in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$name")
done

if [ ${#missing[@]} -eq 0 ] && [ $need_update -eq 0 ]; then
    echo "setup: all ${#packages[@]} packages are installed"
    exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
