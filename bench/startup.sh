#!/bin/sh
# Single-instance and start-up benchmarks: figures, not a pass or fail.
# Usage: bench/startup.sh BUILD_DIR [RUNS]
# Builds nothing: BUILD_DIR must hold a build of this repository (bench_peerstress,
# bench_appstart, bench_labelpage, bench_makepdf, app and bench_firstpage_launcher beside it
# with the core plug-in in app/addons). Every ratio compares against a reference program
# measured in this same run on the same machine and the same document.
set -eu

BUILD=${1:?usage: bench/startup.sh BUILD_DIR [RUNS]}
RUNS=${2:-15}
BUILD=$(cd "$BUILD" && pwd)
APP=$BUILD/app/app
FIRSTPAGE=$BUILD/app/bench_firstpage_launcher
STRESS=$BUILD/bench/bench_peerstress
APPSTART=$BUILD/bench/bench_appstart
LABELPAGE=$BUILD/bench/bench_labelpage
MAKEPDF=$BUILD/bench/bench_makepdf
for tool in "$APP" "$FIRSTPAGE" "$STRESS" "$APPSTART" "$LABELPAGE" "$MAKEPDF"; do
    [ -x "$tool" ] || { echo "startup.sh: $tool is missing; build the tree first" >&2; exit 2; }
done
[ -f "$BUILD/app/addons/Core.pluginspec" ] || { echo "startup.sh: no core plug-in in $BUILD/app/addons" >&2; exit 2; }
command -v python3 >/dev/null || { echo "startup.sh: python3 is missing" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/norvale-startup-XXXXXX")
FIRST_PID=
cleanup() {
    if [ -n "$FIRST_PID" ]; then
        exec 3>&- 2>/dev/null || true
        sleep 1
        kill "$FIRST_PID" 2>/dev/null || true
        wait "$FIRST_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$WORK/runtime" "$WORK/tmp" "$WORK/home"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$WORK/runtime TMPDIR=$WORK/tmp HOME=$WORK/home
export XDG_DATA_HOME=$WORK/home/.local/share XDG_CONFIG_HOME=$WORK/home/.config
"$MAKEPDF" "$WORK/doc.pdf" 10

# measure LABEL COMMAND...: median wall time in ms over RUNS runs (after one warm-up run), until
# the program prints "first-page" when it does, else until it exits.
# measure LABEL COMMAND... -- LABEL COMMAND...: the same for two programs, run by run in turn
# (which one goes first alternates), so that the machine's changing load meets both alike.
measure() {
    python3 - "$RUNS" "$@" <<'PY'
import glob, os, subprocess, sys, time
runs, rest = int(sys.argv[1]), sys.argv[2:]
# Files removed before each run, outside the timing (FRESH_GLOB: a start as the very first one).
fresh = os.environ.get("FRESH_GLOB", "")
programs = []
while rest:
    end = rest.index("--") if "--" in rest else len(rest)
    programs.append((rest[0], rest[1:end]))
    rest = rest[end + 1:]

def run_once(label, command):
    for path in glob.glob(fresh) if fresh else []:
        os.remove(path)
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    end = None
    for line in child.stdout:
        if line.strip() == b"first-page":
            end = time.monotonic()
            break
    status = child.wait(timeout=60)
    if end is None:
        end = time.monotonic()
    if status != 0:
        sys.exit("%s failed (status %d): %s" % (label, status, " ".join(command)))
    return (end - start) * 1000.0

times = [[] for _ in programs]
for run in range(runs + 1):
    order = list(range(len(programs)))
    if run % 2:
        order.reverse()
    for index in order:
        elapsed = run_once(*programs[index])
        if run > 0:
            times[index].append(elapsed)
for (label, _), values in zip(programs, times):
    values.sort()
    print("%s %.2f" % (label, values[len(values) // 2]))
PY
}
value() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/figures"; }
ratio() { python3 -c "import sys; a, b = float(sys.argv[1]), float(sys.argv[2]); print('%.2f' % (a / b if b else float('inf')))" "$1" "$2"; }
: > "$WORK/figures"

echo "Single instance under misbehaving clients (owner: a local peer in its own process)"
"$STRESS" > "$WORK/stress"
stress() { awk -v k="$1" '$1 == k { print $2 }' "$WORK/stress"; }
echo "  ack latency, no other clients (median ms):             $(stress ack-ms-quiet)"
echo "  ack latency after 100 connect-and-close (worst ms):    $(stress ack-ms-after-100-closing-worst)   target < 100"
echo "  ack latency with 20 silent clients (worst ms):         $(stress ack-ms-with-20-silent-worst)   target < 100"
echo "  owner CPU over 10 s with 20 silent clients (ms):       $(stress owner-cpu-ms-10s-20-silent)   target < 50 (clock-tick resolution)"
echo "  owner RSS after 200 / 3000 messages (KiB):             $(stress rss-kib-after-200) / $(stress rss-kib-after-3000)"
echo "  RSS growth from 200 to 3000 messages (KiB):            $(stress rss-kib-growth-200-to-3000)   target < 4096"
echo "  exchanges without an ack:                              $(stress failed-exchanges)"

echo
echo "Start-up, median of $RUNS runs after a warm-up, document: 10-page A4 PDF"
# A second start needs a running first instance: the launcher, kept running.
# It ends, cleaning up its shared objects, when the fifo on its input is closed.
mkfifo "$WORK/hold"
BENCH_STAY=1 "$FIRSTPAGE" "$WORK/doc.pdf" > "$WORK/first.out" < "$WORK/hold" &
FIRST_PID=$!
exec 3> "$WORK/hold"
python3 - "$WORK/first.out" <<'PY'
import sys, time
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    with open(sys.argv[1], "rb") as out:
        if b"first-page" in out.read():
            sys.exit(0)
    time.sleep(0.02)
sys.exit("startup.sh: the first instance did not show its first page")
PY
measure "second-start" "$APP" "$WORK/doc.pdf" -- "bare-qapplication" "$APPSTART" >> "$WORK/figures"
exec 3>&-
wait "$FIRST_PID" 2>/dev/null || true
FIRST_PID=

measure "first-start-first-page" "$FIRSTPAGE" "$WORK/doc.pdf" \
    -- "qlabel-poppler-first-page" "$LABELPAGE" "$WORK/doc.pdf" >> "$WORK/figures"

# The same with the user's settings removed before each run: no window record to draw the first
# page from before the window is made, as on the very first start or after a resize.
FRESH_GLOB="$XDG_DATA_HOME/*/*/*.ini" measure "very-first-start-first-page" "$FIRSTPAGE" "$WORK/doc.pdf" \
    -- "qlabel-poppler-first-page-2" "$LABELPAGE" "$WORK/doc.pdf" >> "$WORK/figures"

printf '  second start (forward and exit)          %8.2f ms\n' "$(value second-start)"
printf '  bare QApplication start and exit         %8.2f ms\n' "$(value bare-qapplication)"
printf '  first start until the first page shows   %8.2f ms\n' "$(value first-start-first-page)"
printf '  bare QLabel with the page from poppler   %8.2f ms\n' "$(value qlabel-poppler-first-page)"
echo "  second start / bare QApplication:                $(ratio "$(value second-start)" "$(value bare-qapplication)")   target <= 1.15"
echo "  first start / bare poppler QLabel (first page):  $(ratio "$(value first-start-first-page)" "$(value qlabel-poppler-first-page)")   target <= 1.5"
printf '  very first start (no settings) until the first page shows   %8.2f ms, bare QLabel %8.2f ms\n' \
    "$(value very-first-start-first-page)" "$(value qlabel-poppler-first-page-2)"
echo "  very first start / bare poppler QLabel (first page):  $(ratio "$(value very-first-start-first-page)" "$(value qlabel-poppler-first-page-2)")"
