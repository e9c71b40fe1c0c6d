"""
Timing in turns for the bench scripts: each function runs once per round,
in a row with the others, so that a machine whose speed drifts slows every
one of them alike.
"""

import statistics
import time


def rounds(repeat, *fns):
    """Returns, per function, its times over ``repeat`` rounds and its last value."""
    times = [[] for _ in fns]
    values = [None] * len(fns)
    for _ in range(repeat):
        for i, fn in enumerate(fns):
            start = time.perf_counter()
            values[i] = fn()
            times[i].append(time.perf_counter() - start)
    return list(zip(times, values))


def ratio_text(times, floor_times, digits=2):
    """Best against best, and the median and range of the ratios round by round."""
    paired = sorted(t / f for t, f in zip(times, floor_times))
    form = "%%.%dfx" % digits
    return (form + " of the floor (rounds: median " + form + ", " + form + "-" + form + ")") % (
        min(times) / min(floor_times), statistics.median(paired), paired[0], paired[-1])
