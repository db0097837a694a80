"""Judges a present log of the window host (TRILLDAX_PRESENT_LOG: one line a
present, when it began first, in ns) against the show's refresh grid, over a
span of the main show.

    pacing.py LOG FIRST SECONDS

FIRST is the first present judged, SECONDS the span. What the show controls
is judged, not how promptly a busy machine wakes it:
  - never faster than the grid: any three presents in a row span more than
    one refresh (each begins in a refresh of its own; a burst of presents to
    catch up after a stall would not);
  - as a rule one present a refresh: the median interval, which a machine
    that wakes the show late now and then leaves alone;
  - the grid they lie on: each present counted in the refresh it begins in,
    the grid's period is found from how the presents of the first and of the
    last half second lie against it, by a low quartile of their lateness, so
    that wake-ups the machine's load made late move neither. It must be
    1796/125875 s within 0.1 %.
Prints what it found; exit status 0 when all hold, 1 when one does not, 2
when the log holds too little.
"""
import statistics
import sys

PERIOD_NS = 1796e9 / 125875


def low_quartile(values):
    """A low quartile of values, among those near their median: the few
    presents more than a quarter refresh later than the rest move it not."""
    middle = statistics.median(values)
    near = sorted(v for v in values if abs(v - middle) <= PERIOD_NS / 4)
    return near[len(near) // 4]


def fit_grid(span, origin, period, seconds):
    """The grid's period refined over the first SECONDS of the span: each
    present counted in the refresh it begins in (a quarter refresh early
    allowed, for the presents woken sooner than the quartile), then the
    lateness of the first and the last half second compared."""
    window = [t for t in span if t - span[0] <= seconds * 1e9]
    refresh = [int((t - origin) / period + 0.25) for t in window]
    late = [t - origin - k * period for t, k in zip(window, refresh)]
    head = [i for i, t in enumerate(window) if t - window[0] <= 0.5e9]
    tail = [i for i, t in enumerate(window) if window[-1] - t <= 0.5e9]
    apart = statistics.mean(refresh[i] for i in tail) - statistics.mean(refresh[i] for i in head)
    drift = low_quartile([late[i] for i in tail]) - low_quartile([late[i] for i in head])
    return period + drift / apart, refresh[-1] - refresh[0] + 1 - len(window)


def main():
    path, first, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    with open(path) as log:
        begun = [int(line.split()[0]) for line in log if line.strip()]
    span = [t for t in begun[first:] if t - begun[first] <= seconds * 1e9]
    if len(span) < 3 or span[-1] - span[0] < 0.9 * seconds * 1e9:
        print(f"only {len(span)} presents from present {first}: too few to judge {seconds} s")
        return 2
    for a, c in zip(span, span[2:]):
        if c - a <= 0.9 * PERIOD_NS:
            print(f"three presents within {(c - a) / 1e6:.3f} ms, less than a refresh: faster than the grid")
            return 1
    steps = sorted(round((b - a) / PERIOD_NS) for a, b in zip(span, span[1:]))
    if steps[len(steps) // 2] != 1:
        print(f"presents {steps[len(steps) // 2]} refreshes apart as a rule, not one")
        return 1
    # The grid's origin from the first half second, then its period over one
    # second, two, and the whole span, each step short enough that the last
    # one's error cannot carry a present into another refresh.
    head = [t for t in span if t - span[0] <= 0.5e9]
    origin = span[0] + low_quartile([(t - span[0] + PERIOD_NS / 2) % PERIOD_NS - PERIOD_NS / 2 for t in head])
    period = PERIOD_NS
    for length in (1, 2, seconds):
        period, skipped = fit_grid(span, origin, period, length)
    error = (period / PERIOD_NS - 1) * 100
    print(f"{len(span)} presents over {(span[-1] - span[0]) / 1e9:.3f} s, {skipped} refreshes skipped; "
          f"grid period {period / 1e6:.5f} ms, {error:+.4f} % from {PERIOD_NS / 1e6:.5f} ms")
    return 0 if abs(error) <= 0.1 else 1


sys.exit(main())
