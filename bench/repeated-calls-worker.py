"""One pyproj engine's loops of calls for one pair of systems, in a process of
its own, as bench/repeated-calls-worker.R does for the R engines; run as

    python3 bench/repeated-calls-worker.py MODE SRC DST POINTS BUDGET CALLS...

MODE "new" makes a new Transformer each call; "reused" makes one at the first
call and reuses it for every call after.
"""
import statistics
import sys
import time

import numpy
import pyproj

mode, src, dst = sys.argv[1:4]
points, budget = int(sys.argv[4]), float(sys.argv[5])
loops = [int(calls) for calls in sys.argv[6:]]
if mode not in ("new", "reused"):
    sys.exit("unknown mode: " + mode)

# One point as scalars, as a one-point call is written, or the R worker's line.
if points == 1:
    x, y = 9.0, 45.0
else:
    x = 8 + 2 * numpy.arange(points) / (points - 1)
    y = 44 + 2 * numpy.arange(points) / (points - 1)

transformer = None


def call():
    global transformer
    if mode == "new" or transformer is None:
        transformer = pyproj.Transformer.from_crs(src, dst, always_xy=True)
    return transformer.transform(x, y)


# Blocks of 10 calls, as the R worker times them.
for calls in loops:
    block = min(10, calls)
    per_call = []
    run = 0
    start = time.perf_counter()
    while True:
        before = time.perf_counter()
        for i in range(block):
            call()
        after = time.perf_counter()
        run += block
        per_call.append((after - before) / block)
        if run >= calls or after - start >= budget:
            break
    print("%d,%d,%.6f,%.6f" % (calls, run, after - start, statistics.median(per_call) * 1e3))
