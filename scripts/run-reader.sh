#!/usr/bin/env bash
# Sets the machine up, builds and installs the project into _install/, lists the printers,
# prints the sample document into a PDF file, and starts the reader on that document where
# a display is available.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DNORVALE_BUILD_TESTS=OFF \
    -DNORVALE_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$top/_install" >/dev/null
cmake --build "$top/build/release" -j"$(nproc)"
cmake --install "$top/build/release" >/dev/null

bin="$top/_install/bin"
echo "== Printers =="
"$bin/pressgate-print" printers || true

sample="$top/tests/data/ofd/sample.ofd"
out="$top/_install/sample-printed.pdf"
rm -f "$out"
echo "== Printing $(basename "$sample") into $out =="
"$bin/pressgate-print" print "$sample" --output "$out"

# Starts the reader on the printed copy where a display is available, or says why not.
exec "$top/_install/lib/norvaledocs/run-reader.sh" "$out"
