"""The web page's costs, measured in Debian's chromium, headless.

    python3 bench/web_bench.py [WEB_FOLDER] [--seconds S]

(bench/web.sh builds the page first and runs this.) Loads the page from a
server on 127.0.0.1, starts the show as a user would, lets the title pass and
measures S seconds (default 15) of the main show in a 960 x 720 page:

  work per frame    the show's own work between two retrace waits, as the
                    host measures it, plus the page's drawing of the
                    presents (DAC widening, putImageData, the enlargement),
                    per present. Goal: at most 0.5 ms.
  main-thread CPU   the renderer main thread's busy time (DevTools'
                    TaskDuration) over the wall time, as a share of one core.
                    Goal: under 5 %.
  weight            every file the page loaded, each gzip-compressed (-9), in
                    all. Goal: at most 128 KB.

It also prints the pacing of the presents (mean interval, p99 deviation). The
machine may be shared and busy: the CPU figures are noisy, and a run can be
repeated. Exits 1 when a goal is missed.
"""
import argparse
import gzip
import os
import sys
import time
import urllib.parse

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "web"))
from browser import Browser, served  # noqa: E402
from test_web import TITLE_FRAMES, describe_pacing, pacing_figures  # noqa: E402

WORK_GOAL_MS = 0.5
CPU_GOAL = 0.05
WEIGHT_GOAL = 128 * 1024


def task_seconds(page):
    metrics = page.send("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web", nargs="?", default=os.path.join(SOURCE, "build", "web"))
    parser.add_argument("--seconds", type=float, default=15)
    args = parser.parse_args()

    with served(args.web) as address, Browser() as browser:
        page = browser.open("about:blank")
        page.send("Emulation.setDeviceMetricsOverride", width=960, height=720, deviceScaleFactor=1, mobile=False)
        page.send("Network.enable")
        page.send("Performance.enable")
        page.send("Page.navigate", url=address)
        page.wait_for("window.trilldax && trilldax.state === 'ready'", timeout=30)
        page.click(480, 360)
        page.wait_for(f"trilldax.presents >= {TITLE_FRAMES + 70}", timeout=30)
        before = page.evaluate("({t: performance.now(), presents: trilldax.presents, "
                               "work: Object.assign({}, trilldax.work)})")
        busy_before = task_seconds(page)
        time.sleep(args.seconds)
        busy_after = task_seconds(page)
        after = page.evaluate("({t: performance.now(), presents: trilldax.presents, "
                              "work: Object.assign({}, trilldax.work), state: trilldax.state})")
        stretch = f"{before['presents']}, {after['presents']}"
        pacing = pacing_figures(page.evaluate(f"Array.from(trilldax.presentTimes.subarray({stretch}))"),
                                page.evaluate(f"Array.from(trilldax.presentRefreshes.subarray({stretch}))"))
        loaded = sorted({e["params"]["response"]["url"] for e in page.events
                         if e.get("method") == "Network.responseReceived"
                         and e["params"]["response"]["url"].startswith(address)})

    if after["state"] != "running":
        sys.exit(f"web bench: the show is {after['state']}, not running")
    wall = (after["t"] - before["t"]) / 1000
    w0, w1 = before["work"], after["work"]
    frames = w1["frames"] - w0["frames"]
    show_ms = (w1["showMs"] - w0["showMs"]) / frames
    draw_ms = (w1["drawMs"] - w0["drawMs"]) / frames
    draws = w1["draws"] - w0["draws"]
    work_ms = show_ms + draw_ms
    cpu = (busy_after - busy_before) / wall

    weight = 0
    files = []
    for url in loaded:
        name = urllib.parse.urlparse(url).path.lstrip("/") or "index.html"
        with open(os.path.join(args.web, name), "rb") as f:
            raw = f.read()
        packed = len(gzip.compress(raw, 9))
        weight += packed
        files.append(f"{name} {len(raw)} -> {packed}")

    print(f"measured {wall:.1f} s of the main show: {frames} presents, {draws} drawn")
    print(f"work per frame: {work_ms:.3f} ms (the show {show_ms:.3f} ms, drawing {draw_ms:.3f} ms a present; "
          f"goal <= {WORK_GOAL_MS} ms)")
    print(f"main-thread CPU: {cpu * 100:.2f} % of one core (goal < {CPU_GOAL * 100:.0f} %)")
    print(f"weight: {weight} bytes gzip-compressed, {weight / 1024:.1f} KB (goal <= {WEIGHT_GOAL // 1024} KB): "
          + ", ".join(files))
    print(f"pacing: {describe_pacing(pacing)}")
    missed = [name for name, ok in (("work per frame", work_ms <= WORK_GOAL_MS), ("main-thread CPU", cpu < CPU_GOAL),
                                    ("weight", weight <= WEIGHT_GOAL)) if not ok]
    if missed:
        print("web bench: goal missed: " + ", ".join(missed))
        return 1
    print("web bench: every goal met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
