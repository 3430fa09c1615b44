#!/bin/sh
# XPS print benchmarks: figures, not a pass or fail. Usage: bench/xps.sh BUILD_DIR [RUNS]
# BUILD_DIR must hold a build of this repository with bench_makexps and bench_print. Every ratio
# compares against a reference measured in this same run: page 1 of a 1000-page XPS against a
# one-page XPS (target < 3), a 1000-page XPS against an OFD file of the same content per page
# (target <= 1.2), and against MuPDF's own converter (mutool convert -F pdf).
set -eu

BUILD=${1:?usage: bench/xps.sh BUILD_DIR [RUNS]}
RUNS=${2:-3}
BUILD=$(cd "$BUILD" && pwd)
find_program() {
    find "$BUILD" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}
MAKEXPS=$(find_program bench_makexps)
PRINT=$(find_program bench_print)
for tool in "$MAKEXPS" "$PRINT"; do
    [ -n "$tool" ] || { echo "xps.sh: $BUILD lacks the bench programs; build it first" >&2; exit 2; }
done
for tool in mutool python3; do
    command -v "$tool" >/dev/null || { echo "xps.sh: $tool is missing" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/norvale-xpsbench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
HERE=$(cd "$(dirname "$0")" && pwd)
measure() { python3 "$HERE/measure.py" "$RUNS" "$@" >> "$WORK/figures"; }
value() { awk -v k="$1" '$1 == k { print $'"$2"' }' "$WORK/figures"; }
ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2f' % (a / b if b else float('inf')))" "$1" "$2"; }
per_page() { python3 -c "import sys; print('%.2f' % (1000 * float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

"$MAKEXPS" "$WORK/one.xps" 1
"$MAKEXPS" "$WORK/many.xps" 1000
"$MAKEXPS" "$WORK/many-unsized.xps" 1000 --no-sizes
"$MAKEXPS" "$WORK/many.ofd" 1000
: > "$WORK/figures"

measure one "$PRINT" "$WORK/one.xps" --output "$WORK/one.pdf"
measure first "$PRINT" "$WORK/many.xps" --page 1 --output "$WORK/first.pdf"
measure first-unsized "$PRINT" "$WORK/many-unsized.xps" --page 1 --output "$WORK/first-unsized.pdf"
measure all "$PRINT" "$WORK/many.xps" --output "$WORK/all.pdf"
measure ofd "$PRINT" "$WORK/many.ofd" --output "$WORK/ofd.pdf"
measure mutool mutool convert -F pdf -o "$WORK/mutool.pdf" "$WORK/many.xps"

echo "Input: A4 pages with a box, an outline and ten lines of embedded-font text;" \
     "1000-page XPS $(stat -c %s "$WORK/many.xps") bytes, OFD $(stat -c %s "$WORK/many.ofd") bytes;" \
     "median of $RUNS runs"
echo
echo "Into a PDF file with bench_print                    wall s   peak MB"
printf '  XPS, 1 page                                  %8.3f  %7.1f\n' "$(value one 2)" "$(value one 3)"
printf '  XPS, page 1 of 1000                          %8.3f  %7.1f\n' "$(value first 2)" "$(value first 3)"
printf '  XPS, page 1 of 1000, no sizes in page list   %8.3f  %7.1f\n' "$(value first-unsized 2)" "$(value first-unsized 3)"
printf '  XPS, 1000 pages                              %8.3f  %7.1f\n' "$(value all 2)" "$(value all 3)"
printf '  OFD, 1000 pages, same content                %8.3f  %7.1f\n' "$(value ofd 2)" "$(value ofd 3)"
printf '  mutool convert -F pdf, 1000-page XPS         %8.3f  %7.1f\n' "$(value mutool 2)" "$(value mutool 3)"
echo "  page 1 of 1000 / one-page XPS (time):                 $(ratio "$(value first 2)" "$(value one 2)")   target < 3"
echo "  same, page list without sizes:                        $(ratio "$(value first-unsized 2)" "$(value one 2)")   target < 3"
echo "  XPS ms per page, 1000 pages:                          $(per_page "$(value all 2)" 1000)"
echo "  XPS / OFD per page (1000 pages):                      $(ratio "$(value all 2)" "$(value ofd 2)")   target <= 1.2"
echo "  XPS / mutool convert per page (1000 pages):           $(ratio "$(value all 2)" "$(value mutool 2)")"
