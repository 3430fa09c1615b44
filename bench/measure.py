# measure.py RUNS LABEL COMMAND...: median wall time (s) and peak RSS (MB) over RUNS runs.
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
