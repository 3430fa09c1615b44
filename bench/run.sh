#!/bin/sh
# Print benchmarks: figures, not a pass or fail. Usage: bench/run.sh BUILD_DIR [RUNS]
# Builds nothing: BUILD_DIR must hold a build of this repository (bench_makepdf, bench_print,
# bench_qtstart; pressgate-print when present). Every ratio compares against a reference tool
# measured in this same run on the same file. The queue figures need root (cups-pdf keeps its
# per-queue configuration in /etc/cups) and run against a private scheduler, never the
# machine's own.
set -eu

BUILD=${1:?usage: bench/run.sh BUILD_DIR [RUNS]}
RUNS=${2:-3}
BUILD=$(cd "$BUILD" && pwd)
find_program() {
    find "$BUILD" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}
MAKEPDF=$(find_program bench_makepdf)
PRINT=$(find_program bench_print)
QTSTART=$(find_program bench_qtstart)
PRESSGATE=$(find_program pressgate-print)
for tool in "$MAKEPDF" "$PRINT" "$QTSTART"; do
    [ -n "$tool" ] || { echo "run.sh: $BUILD lacks the bench programs; build it first" >&2; exit 2; }
done
for tool in qpdf pdftocairo lp lpstat lpadmin cupsd python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/norvale-bench-XXXXXX")
CUPSD_PID=
PDF_CONF=
cleanup() {
    if [ -n "$CUPSD_PID" ]; then
        kill "$CUPSD_PID" 2>/dev/null || true
        wait "$CUPSD_PID" 2>/dev/null || true
    fi
    [ -n "$PDF_CONF" ] && rm -f "$PDF_CONF"
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PRINTER LPDEST

# measure LABEL COMMAND...: median wall time (s) and peak RSS (MB) over RUNS runs, one line.
measure() {
    python3 - "$RUNS" "$@" <<'PY'
import os, subprocess, sys, time
runs, label, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
walls, peaks = [], []
for _ in range(runs):
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    walls.append(time.monotonic() - start)
    peaks.append(usage.ru_maxrss / 1024.0)
    if status != 0:
        sys.exit("%s failed (status %d): %s" % (label, status, " ".join(command)))
walls.sort(); peaks.sort()
print("%s %.4f %.1f" % (label, walls[len(walls) // 2], peaks[len(peaks) // 2]))
PY
}
# Two commands run in turns, each going first in every other round, so that a drift of the
# machine's speed falls on both alike; prints the median wall time and peak of each.
measure_pair() {
    python3 - "$PAIR_RUNS" "$@" <<'PY'
import os, subprocess, sys, time
runs, labels, rest = int(sys.argv[1]), sys.argv[2:4], sys.argv[4:]
split = rest.index("::")
commands = [rest[:split], rest[split + 1:]]
walls, peaks = [[], []], [[], []]
for round in range(runs):
    for which in ((0, 1) if round % 2 == 0 else (1, 0)):
        start = time.monotonic()
        child = subprocess.Popen(commands[which], stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        walls[which].append(time.monotonic() - start)
        peaks[which].append(usage.ru_maxrss / 1024.0)
        if status != 0:
            sys.exit("%s failed (status %d): %s" % (labels[which], status, " ".join(commands[which])))
for which in (0, 1):
    walls[which].sort(); peaks[which].sort()
    print("%s %.4f %.1f" % (labels[which], walls[which][runs // 2], peaks[which][runs // 2]))
PY
}
PAIR_RUNS=${PAIR_RUNS:-21}
value() { awk -v k="$1" '$1 == k { print $'"$2"' }' "$WORK/figures"; }
ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2f' % (a / b if b else float('inf')))" "$1" "$2"; }

for pages in 10 100; do
    "$MAKEPDF" "$WORK/in$pages.pdf" "$pages"
done
echo "Input: A4 PDF with text and vector graphics, 10 pages $(stat -c %s "$WORK/in10.pdf") bytes," \
     "100 pages $(stat -c %s "$WORK/in100.pdf") bytes; median of $RUNS runs"
: > "$WORK/figures"

# Into a PDF file.
OURS=$PRINT
[ -n "$PRESSGATE" ] && OURS=$PRESSGATE
ours_to_file() {
    if [ "$OURS" = "$PRESSGATE" ]; then
        measure "$1" "$PRESSGATE" print "$2" --output "$3"
    else
        measure "$1" "$PRINT" "$2" --output "$3"
    fi
}
for pages in 10 100; do
    ours_to_file "ours-file-$pages" "$WORK/in$pages.pdf" "$WORK/out$pages.pdf" >> "$WORK/figures"
    measure "pdftocairo-$pages" pdftocairo -pdf "$WORK/in$pages.pdf" "$WORK/cairo$pages.pdf" >> "$WORK/figures"
    measure "qpdf-$pages" qpdf --empty --pages "$WORK/in$pages.pdf" -- "$WORK/qpdf$pages.pdf" >> "$WORK/figures"
done
measure "qtstart" "$QTSTART" >> "$WORK/figures"

echo
echo "Into a PDF file with $(basename "$OURS")       wall s   peak MB"
for pages in 10 100; do
    printf '  ours        %3d pages   %8.3f  %7.1f\n' "$pages" "$(value ours-file-$pages 2)" "$(value ours-file-$pages 3)"
    printf '  pdftocairo  %3d pages   %8.3f  %7.1f\n' "$pages" "$(value pdftocairo-$pages 2)" "$(value pdftocairo-$pages 3)"
    printf '  qpdf        %3d pages   %8.3f  %7.1f\n' "$pages" "$(value qpdf-$pages 2)" "$(value qpdf-$pages 3)"
done
printf '  empty Qt program        %8.3f  %7.1f\n' "$(value qtstart 2)" "$(value qtstart 3)"
T100=$(value ours-file-100 2)
echo "  ours / pdftocairo (100 pages, time):           $(ratio "$T100" "$(value pdftocairo-100 2)")   target < 1"
echo "  ours peak memory 100 / 10 pages:               $(ratio "$(value ours-file-100 3)" "$(value ours-file-10 3)")   target ~1 (flat)"
BUDGET=$(python3 -c "import sys; print(3 * float(sys.argv[1]) + float(sys.argv[2]))" "$(value qpdf-100 2)" "$(value qtstart 2)")
echo "  ours / (3 x qpdf + Qt start-up) (100 pages):   $(ratio "$T100" "$BUDGET")   target <= 1"

# --- Print engine paths, each against its like-for-like tool (qpdf for placement, Ghostscript
# for grey, an empty Qt program for start-up, lp on a raw queue for hand-over), on inputs from
# two producers: Qt's PDF writer (bench_makepdf) and Ghostscript's rewrite of the same pages.
if [ -n "$PRESSGATE" ] && command -v gs >/dev/null; then
    ENGINE_PAGES=${ENGINE_PAGES:-10 100 1000}
    for pages in $ENGINE_PAGES; do
        [ -f "$WORK/in$pages.pdf" ] || "$MAKEPDF" "$WORK/in$pages.pdf" "$pages"
        cp "$WORK/in$pages.pdf" "$WORK/qt$pages.pdf"
        gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$WORK/gs$pages.pdf" "$WORK/in$pages.pdf"
    done
    for pages in $ENGINE_PAGES; do
        for producer in qt gs; do
            in="$WORK/$producer$pages.pdf"
            measure "copy-$producer-$pages" "$PRESSGATE" print "$in" --output "$WORK/copy.pdf" >> "$WORK/figures"
            measure "qpdf-$producer-$pages" qpdf --empty --pages "$in" -- "$WORK/qpdfout.pdf" >> "$WORK/figures"
            measure "place-$producer-$pages" "$PRESSGATE" print "$in" --output "$WORK/place.pdf" \
                PaperSize=A5 Orientation=Landscape >> "$WORK/figures"
            echo "placebytes-$producer-$pages $(stat -c %s "$WORK/place.pdf") $(stat -c %s "$in")" >> "$WORK/figures"
            echo "placetext-$producer-$pages $(pdftotext -l 1 "$WORK/place.pdf" - | grep -c 'quick brown fox')" >> "$WORK/figures"
            measure "nup-$producer-$pages" "$PRESSGATE" print "$in" --output "$WORK/nup.pdf" NumberUp=4 >> "$WORK/figures"
            measure "grey-$producer-$pages" "$PRESSGATE" print "$in" --output "$WORK/grey.pdf" \
                ColorMode=Grayscale >> "$WORK/figures"
            echo "greyink-$producer-$pages $(gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=inkcov -o - -dLastPage=3 "$WORK/grey.pdf" | awk '{ c += $1 + $2 + $3 } END { printf "%.5f", c }')" >> "$WORK/figures"
            echo "greytext-$producer-$pages $(pdftotext -l 1 "$WORK/grey.pdf" - | grep -c 'quick brown fox')" >> "$WORK/figures"
            measure "gsgrey-$producer-$pages" gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite \
                -sColorConversionStrategy=Gray -dProcessColorModel=/DeviceGray \
                -sOutputFile="$WORK/gsgrey.pdf" "$in" >> "$WORK/figures"
        done
    done
    # Start-up: the program's version line against the empty Qt program.
    measure "pgstart" "$PRESSGATE" --version >> "$WORK/figures"
    # OFD painted straight into the file; XPS against MuPDF's conversion of the same package.
    MAKEOFD=$(find_program bench_makeofd)
    MAKEXPS=$(find_program bench_makexps)
    for pages in 100 1000; do
        if [ -n "$MAKEOFD" ]; then
            "$MAKEOFD" "$WORK/in$pages.ofd" "$pages"
            measure "ofd-$pages" "$PRESSGATE" print "$WORK/in$pages.ofd" --output "$WORK/ofd.pdf" >> "$WORK/figures"
        fi
        if [ -n "$MAKEXPS" ] && command -v mutool >/dev/null; then
            "$MAKEXPS" "$WORK/in$pages.xps" "$pages"
            measure "xps-$pages" "$PRESSGATE" print "$WORK/in$pages.xps" --output "$WORK/xps.pdf" >> "$WORK/figures"
            measure "mutool-$pages" mutool convert -F pdf -o "$WORK/mutool.pdf" "$WORK/in$pages.xps" >> "$WORK/figures"
        fi
    done

    echo
    echo "Print engine paths with $(basename "$PRESSGATE") (wall s, peak MB; median of $RUNS runs)"
    printf '  %-34s %8s %8s %8s %8s  %s\n' "job" "ours s" "tool s" "ratio" "ours MB" "goal"
    for pages in $ENGINE_PAGES; do
        for producer in qt gs; do
            tag="$producer-$pages"
            printf '  %-34s %8.3f %8.3f %8s %8.1f  %s\n' "page copy, $producer, $pages p" \
                "$(value copy-$tag 2)" "$(value qpdf-$tag 2)" "$(ratio "$(value copy-$tag 2)" "$(value qpdf-$tag 2)")" \
                "$(value copy-$tag 3)" "qpdf --empty --pages"
            printf '  %-34s %8.3f %8.3f %8s %8.1f  %s\n' "A5 landscape, $producer, $pages p" \
                "$(value place-$tag 2)" "$(value qpdf-$tag 2)" "$(ratio "$(value place-$tag 2)" "$(value qpdf-$tag 2)")" \
                "$(value place-$tag 3)" "<= 3 x qpdf"
            echo "      output / input bytes $(ratio "$(value placebytes-$tag 2)" "$(value placebytes-$tag 3)") (goal <= 1.2);" \
                 "text lines found on page 1: $(value placetext-$tag 2)"
            printf '  %-34s %8.3f %8.3f %8s %8.1f  %s\n' "4 up, $producer, $pages p" \
                "$(value nup-$tag 2)" "$(value qpdf-$tag 2)" "$(ratio "$(value nup-$tag 2)" "$(value qpdf-$tag 2)")" \
                "$(value nup-$tag 3)" "(placement, as above)"
            printf '  %-34s %8.3f %8.3f %8s %8.1f  %s\n' "grey, $producer, $pages p" \
                "$(value grey-$tag 2)" "$(value gsgrey-$tag 2)" "$(ratio "$(value grey-$tag 2)" "$(value gsgrey-$tag 2)")" \
                "$(value grey-$tag 3)" "<= 3 x gs ColorConversionStrategy=Gray"
            echo "      C+M+Y ink on pages 1-3: $(value greyink-$tag 2) (goal 0); text lines found on page 1: $(value greytext-$tag 2)"
        done
    done
    first=$(echo "$ENGINE_PAGES" | awk '{ print $1 }')
    last=$(echo "$ENGINE_PAGES" | awk '{ print $NF }')
    echo "  PDF peak memory $last / $first pages (page copy, qt): $(ratio "$(value copy-qt-$last 3)" "$(value copy-qt-$first 3)")" \
         "(qpdf holds the document: its own rate, qpdf $(value qpdf-qt-$last 3) MB)"
    # Grey output against itself at a tenth of the pages, and against the page copy's own growth.
    tenth=$(echo "$ENGINE_PAGES" | awk '{ print $(NF - 1) }')
    if [ -n "$tenth" ] && [ "$tenth" != "$last" ]; then
        for producer in qt gs; do
            echo "  grey peak memory $last / $tenth pages ($producer): $(ratio "$(value grey-$producer-$last 3)" "$(value grey-$producer-$tenth 3)")" \
                 "(goal ~1.25; page copy $(ratio "$(value copy-$producer-$last 3)" "$(value copy-$producer-$tenth 3)"))"
        done
    fi
    for pages in 100 1000; do
        if [ -n "$(value xps-$pages 2)" ]; then
            printf '  %-34s %8.3f %8.3f %8s %8.1f  %s\n' "xps into file, $pages p" \
                "$(value xps-$pages 2)" "$(value mutool-$pages 2)" "$(ratio "$(value xps-$pages 2)" "$(value mutool-$pages 2)")" \
                "$(value xps-$pages 3)" "mutool convert -F pdf"
        fi
        if [ -n "$(value ofd-$pages 2)" ]; then
            printf '  %-34s %8.3f %8s %8s %8.1f  %s\n' "ofd into file, $pages p" \
                "$(value ofd-$pages 2)" "-" "-" "$(value ofd-$pages 3)" "painted straight into the output"
        fi
    done
    if [ -n "$(value ofd-1000 3)" ]; then
        echo "  OFD peak memory 1000 / 100 pages: $(ratio "$(value ofd-1000 3)" "$(value ofd-100 3)")   goal <= 1.25"
    fi
    printf '  %-34s %8.3f %8.3f %8s %8.1f  %s\n' "start: pressgate-print --version" \
        "$(value pgstart 2)" "$(value qtstart 2)" "$(ratio "$(value pgstart 2)" "$(value qtstart 2)")" \
        "$(value pgstart 3)" "<= 1.5 x empty Qt program ($(ldd "$PRESSGATE" | wc -l) linked libraries)"
fi

# To a cups-pdf queue, until the scheduler reports the job completed.
if [ "$(id -u)" != 0 ]; then
    echo
    echo "Queue figures skipped: cups-pdf queues need root"
    exit 0
fi
ROOT=$WORK/cups
mkdir -p "$ROOT/conf/ppd" "$ROOT/spool/tmp" "$ROOT/cache" "$ROOT/state" "$ROOT/log" "$ROOT/pdf/spool"
chmod 755 "$WORK" "$ROOT"
chmod 777 "$ROOT/pdf" "$ROOT/pdf/spool"
cat > "$ROOT/conf/cups-files.conf" <<CONF
ServerRoot $ROOT/conf
RequestRoot $ROOT/spool
TempDir $ROOT/spool/tmp
CacheDir $ROOT/cache
StateDir $ROOT/state
Printcap $ROOT/state/printcap
AccessLog $ROOT/log/access_log
ErrorLog $ROOT/log/error_log
PageLog $ROOT/log/page_log
CONF
cat > "$ROOT/conf/cupsd.conf" <<CONF
Listen $ROOT/cups.sock
Browsing No
WebInterface No
PreserveJobFiles No
PreserveJobHistory Yes
DefaultAuthType None
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Location />
  Order allow,deny
  Allow all
</Location>
CONF
cupsd -f -c "$ROOT/conf/cupsd.conf" -s "$ROOT/conf/cups-files.conf" &
CUPSD_PID=$!
export CUPS_SERVER=$ROOT/cups.sock
QUEUE=NorvaleBench_$$
PDF_CONF=/etc/cups/cups-pdf-$QUEUE.conf
printf 'Out %s\nAnonDirName %s\nSpool %s/spool\nLog %s/spool\nUserUMask 0000\nAnonUMask 0000\n' \
    "$ROOT/pdf" "$ROOT/pdf" "$ROOT/pdf" "$ROOT/pdf" > "$PDF_CONF"
tries=0
until lpstat -r >/dev/null 2>&1; do
    tries=$((tries + 1)); [ $tries -lt 500 ] || { echo "run.sh: cupsd did not start" >&2; exit 1; }
    sleep 0.02
done
tries=0
until lpadmin -p "$QUEUE" -E -v "cups-pdf:/$QUEUE" -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd \
        -o TitlePref=1 -o Label=1 >/dev/null 2>&1; do
    tries=$((tries + 1)); [ $tries -lt 10 ] || { echo "run.sh: lpadmin failed" >&2; exit 1; }
    sleep 0.3
done

# A job run that returns only when the queue has completed one more job.
cat > "$WORK/until-completed.sh" <<'SH'
#!/bin/sh
queue=$1; shift
before=$(lpstat -W completed -o "$queue" | wc -l)
"$@" >/dev/null || exit 1
while [ "$(lpstat -W completed -o "$queue" | wc -l)" -le "$before" ]; do sleep 0.01; done
SH
chmod +x "$WORK/until-completed.sh"
# The size the scheduler recorded for its newest completed job.
last_job_bytes() {
    lpstat -W completed -o "$QUEUE" | awk '{ n = split($1, part, "-"); id = part[n] + 0;
        if (id > best) { best = id; size = $3 } } END { print size }'
}

echo
echo "To a cups-pdf queue until completed with $(basename "$OURS")   wall s   spooled bytes   input bytes"
for pages in 10 100; do
    measure "lp-$pages" "$WORK/until-completed.sh" "$QUEUE" lp -d "$QUEUE" "$WORK/in$pages.pdf" >> "$WORK/figures"
    LP_BYTES=$(last_job_bytes)
    if [ -n "$PRESSGATE" ]; then
        measure "ours-queue-$pages" "$WORK/until-completed.sh" "$QUEUE" "$PRESSGATE" print "$WORK/in$pages.pdf" --printer "$QUEUE" >> "$WORK/figures"
    else
        measure "ours-queue-$pages" "$WORK/until-completed.sh" "$QUEUE" "$PRINT" "$WORK/in$pages.pdf" --queue "$QUEUE" >> "$WORK/figures"
    fi
    OUR_BYTES=$(last_job_bytes)
    INPUT=$(stat -c %s "$WORK/in$pages.pdf")
    printf '  lp          %3d pages   %8.3f  %14s  %12s\n' "$pages" "$(value lp-$pages 2)" "$LP_BYTES" "$INPUT"
    printf '  ours        %3d pages   %8.3f  %14s  %12s\n' "$pages" "$(value ours-queue-$pages 2)" "$OUR_BYTES" "$INPUT"
    echo "  ours / lp time ($pages pages): $(ratio "$(value ours-queue-$pages 2)" "$(value lp-$pages 2)")   target <= 1.3;" \
         "spooled / input: $(ratio "$OUR_BYTES" "$INPUT")   target <= 1.2"
    rm -f "$ROOT"/pdf/*.pdf
done

READER=$(find_program bench_reader)
if [ -n "$READER" ]; then
    echo
    echo "Reader page view on a 1000-page PDF (targets: page 1 within 500 ms, cache <= 256 MiB," \
         "resident ratio <= 1.5, no GUI stall over 50 ms)"
    QT_QPA_PLATFORM=offscreen "$READER" 1000 2>/dev/null | sed 's/^/  /'
fi

# --- Hand-over to a raw queue (print engine): the whole PDF in order, nothing to change.
RAWQUEUE=NorvaleBenchRaw_$$
lpadmin -p "$RAWQUEUE" -E -v file:///dev/null -m raw >/dev/null 2>&1 || true
if [ -n "$PRESSGATE" ] && lpstat -p "$RAWQUEUE" >/dev/null 2>&1; then
    echo
    echo "To a raw queue until completed (print engine hand-over; medians of $PAIR_RUNS runs in turns)"
    echo "                                                          ours s    lp s   ratio   goal"
    for pages in 10 100; do
        measure_pair "rawlp-$pages" "rawours-$pages" \
            "$WORK/until-completed.sh" "$RAWQUEUE" lp -d "$RAWQUEUE" -n 2 -o sides=two-sided-long-edge "$WORK/in$pages.pdf" :: \
            "$WORK/until-completed.sh" "$RAWQUEUE" "$PRESSGATE" print "$WORK/in$pages.pdf" --printer "$RAWQUEUE" Copies=2 Duplex=LongEdge >> "$WORK/figures"
        printf '  %3d pages, 2 copies, duplex                       %8.3f %7.3f %7s   <= 1.5 x lp at 100 pages\n' "$pages" \
            "$(value rawours-$pages 2)" "$(value rawlp-$pages 2)" "$(ratio "$(value rawours-$pages 2)" "$(value rawlp-$pages 2)")"
    done
fi
