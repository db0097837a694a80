"""The web page's costs, measured in Debian's chromium, headless.

    python3 bench/web_bench.py [WEB_FOLDER] [--seconds S] [--renderer webgl|2d]

(bench/web.sh builds the page first and runs this.) Loads the page from a
server on 127.0.0.1, starts the show as a user would, lets the title pass and
measures S seconds (default 15) of the main show in a 960 x 720 page:

  work per frame    the show's own work between two retrace waits, as the
                    host measures it (drawing, music, the present, and with
                    the drawing worker the hand-over of the frame), plus the
                    page's drawing at animation frames (WebGL, or the 2D
                    canvas on the main thread), per present; the medians,
                    and the mean. Goal: at most 0.5 ms.
  main-thread CPU   the CPU time of the page's renderer main thread (from
                    /proc) over the wall time, as a share of one core. Goal:
                    under 5 %. Also printed: DevTools' TaskDuration share (the
                    main thread's busy wall time, which on a loaded machine
                    includes time it waited for a core), and the CPU of the
                    page's other threads and of the browser's GPU process.
  weight            every file the page loaded, each gzip-compressed (-9), in
                    all. Goal: at most 128 KB.

It also prints the pacing of the presents (mean interval, p99 deviation). The
machine may be shared and busy: the CPU figures are noisy, and a run can be
repeated. Exits 1 when a goal is missed.
"""
import argparse
import gzip
import os
import subprocess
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


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else 0.0


def group_processes(browser, kind):
    """The ids of the browser's processes of a --type."""
    out = subprocess.run(["ps", "-o", "pid=,args=", "-g", str(browser.process.pid)], capture_output=True,
                         text=True).stdout
    return [int(line.split()[0]) for line in out.splitlines() if f"--type={kind}" in line]


def cpu_seconds(pid, thread=None):
    """User and system CPU time of a process, or of one of its threads."""
    path = f"/proc/{pid}/task/{thread}/stat" if thread else f"/proc/{pid}/stat"
    try:
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_snapshot(browser):
    renderers = group_processes(browser, "renderer")
    return ({pid: (cpu_seconds(pid, pid), cpu_seconds(pid)) for pid in renderers},
            sum(cpu_seconds(pid) for pid in group_processes(browser, "gpu-process")))


def task_seconds(page):
    metrics = page.send("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web", nargs="?", default=os.path.join(SOURCE, "build", "web"))
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--renderer", choices=("webgl", "2d"), help="the page's ?renderer= (default: its own choice)")
    args = parser.parse_args()

    with served(args.web) as address, Browser() as browser:
        page = browser.open("about:blank")
        page.send("Emulation.setDeviceMetricsOverride", width=960, height=720, deviceScaleFactor=1, mobile=False)
        page.send("Network.enable")
        page.send("Performance.enable")
        page.send("Page.navigate", url=address + (f"?renderer={args.renderer}" if args.renderer else ""))
        page.wait_for("window.trilldax && trilldax.state === 'ready'", timeout=30)
        page.click(480, 360)
        page.wait_for(f"trilldax.presents >= {TITLE_FRAMES + 70}", timeout=30)
        before = page.evaluate("({t: performance.now(), presents: trilldax.presents, "
                               "work: {frames: trilldax.work.frames, draws: trilldax.work.draws}})")
        busy_before = task_seconds(page)
        cpu_before = cpu_snapshot(browser)
        time.sleep(args.seconds)
        cpu_after = cpu_snapshot(browser)
        busy_after = task_seconds(page)
        after = page.evaluate("({t: performance.now(), presents: trilldax.presents, "
                              "work: {frames: trilldax.work.frames, draws: trilldax.work.draws}, state: trilldax.state, "
                              "presenter: trilldax.presenter, audio: trilldax.audio.rate > 0})")
        stretch = f"{before['presents']}, {after['presents']}"
        pacing = pacing_figures(page.evaluate(f"Array.from(trilldax.presentTimes.subarray({stretch}))"),
                                page.evaluate(f"Array.from(trilldax.presentRefreshes.subarray({stretch}))"))
        w0, w1 = before["work"], after["work"]
        show_times = page.evaluate(f"Array.from(trilldax.work.show.subarray({w0['frames']}, {w1['frames']}))")
        draw_times = page.evaluate(f"Array.from(trilldax.work.draw.subarray({w0['draws']}, {w1['draws']}))")
        loaded = sorted({e["params"]["response"]["url"].split("?")[0] for e in page.events
                         if e.get("method") == "Network.responseReceived"
                         and e["params"]["response"]["url"].startswith(address)})

    if after["state"] != "running":
        sys.exit(f"web bench: the show is {after['state']}, not running")
    wall = (after["t"] - before["t"]) / 1000
    frames, draws = len(show_times), len(draw_times)
    # Medians: on a shared machine a frame's wall time now and then includes
    # a wait for a core, which the mean would take for work. The drawing is
    # counted per present (a present not drawn costs nothing).
    show_ms = median(show_times)
    draw_ms = median(draw_times) * draws / frames if draws else 0.0
    mean_ms = (sum(show_times) + sum(draw_times)) / frames
    work_ms = show_ms + draw_ms
    busy = (busy_after - busy_before) / wall
    # The page's renderer is the one whose main thread worked; the other is
    # the browser's first, blank tab.
    used = {pid: (cpu_after[0][pid][0] - main, cpu_after[0][pid][1] - whole)
            for pid, (main, whole) in cpu_before[0].items() if pid in cpu_after[0]}
    main_cpu, process_cpu = max(used.values())
    cpu = main_cpu / wall
    gpu = (cpu_after[1] - cpu_before[1]) / wall
    if after["audio"]:
        loaded.append(address + "audio-worklet.js")
    if after["presenter"] == "2d":
        loaded.append(address + "present-worker.js")
    loaded = sorted(set(loaded))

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
    drawing = (f"drawing {draw_ms:.3f} ms a present" if draws else
               "drawing included: the present hands the frame to the drawing worker")
    print(f"work per frame: {work_ms:.3f} ms, medians (the show {show_ms:.3f} ms, {drawing}; "
          f"goal <= {WORK_GOAL_MS} ms); mean {mean_ms:.3f} ms")
    print(f"main-thread CPU: {cpu * 100:.2f} % of one core (goal < {CPU_GOAL * 100:.0f} %); busy wall time "
          f"{busy * 100:.2f} %; the page's other threads {(process_cpu - main_cpu) / wall * 100:.2f} %, the GPU "
          f"process {gpu * 100:.2f} % (drawing: {after['presenter']})")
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
