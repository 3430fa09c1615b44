#!/bin/sh
# Starts the installed reader on documents when a display is there; otherwise says so and
# stops without error, so scripted runs on headless machines go on.
# Usage: run-reader.sh [--detach] DOCUMENT [MORE...]
#   --detach  start the reader in the background and return once it is up (or has failed)
# A reader that already runs in this session receives the documents instead.
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
reader="$here/app"
detach=no
if [ "${1:-}" = "--detach" ]; then
    detach=yes
    shift
fi
if [ $# -lt 1 ]; then
    echo "usage: $0 [--detach] DOCUMENT [MORE...]" >&2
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
if [ "$detach" = no ]; then
    exec "$reader" "$@"
fi
"$reader" "$@" >/dev/null 2>&1 &
pid=$!
sleep 2
if kill -0 "$pid" 2>/dev/null; then
    echo "run-reader: the reader runs (process $pid) on $*"
    exit 0
fi
# Ended already: it forwarded the documents to a running reader (0) or failed.
if wait "$pid"; then
    echo "run-reader: handed $* to the reader that already runs"
    exit 0
fi
status=$?
echo "run-reader: the reader ended with exit code $status" >&2
exit "$status"
