#!/bin/sh
# Starts the installed reader on a document when a display is there; otherwise says so and
# stops without error, so scripted runs on headless machines go on.
# Usage: run-reader.sh DOCUMENT [MORE...]
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
reader="$here/app"
if [ $# -lt 1 ]; then
    echo "usage: $0 DOCUMENT [MORE...]" >&2
    exit 2
fi
for document in "$@"; do
    if [ ! -f "$document" ]; then
        echo "run-reader: no such document: $document" >&2
        exit 2
    fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-reader: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); not starting the reader on $*"
    exit 0
fi
if [ ! -x "$reader" ]; then
    echo "run-reader: the reader is not installed at $reader" >&2
    exit 1
fi
exec "$reader" "$@"
