"""The web page's costs, measured in Debian's chromium, headless.

    python3 bench/web_bench.py [WEB_FOLDER] [--seconds S] [--renderer webgl|2d] [--tasks]

(bench/web.sh builds the page first and runs this.) Loads the page from a
server on 127.0.0.1, starts the show as a user would, lets the title pass and
measures S seconds (default 15) of the main show in a 960 x 720 page:

  work per frame    the show's own work between two retrace waits, as the
                    host measures it (drawing, music, the present), plus the
                    page's drawing at animation frames (WebGL, or the 2D
                    canvas on the thread that runs the show), per present. The page's
                    clock (performance.now()) is coarsened by chromium to
                    100 us steps with a random threshold, so a median is one
                    of the steps: the figure is the mean of the frames
                    without the slowest 5 % (on a shared machine those
                    include waits for a core), which the threshold's jitter
                    leaves unbiased. Goal: at most 0.5 ms.
  main-thread CPU   the CPU time of the page's renderer main thread (from
                    /proc: the thread whose id is the renderer's) over the
                    wall time, as a share of one core. Goal: under 5 %. Also
                    printed: DevTools' TaskDuration share (the main thread's
                    busy wall time, which on a loaded machine includes time
                    it waited for a core), the CPU of the page's other
                    threads (the drawing worker, the audio thread, the
                    compositor) and of the browser's GPU process, and, as the
                    browser's own floor, the main-thread CPU of a blank page
                    that does nothing but wake to a timer at the show's rate.
  weight            every file a visit loads (the files the browser fetched
                    from the page's folder in this run, from the load to the
                    show's end, which a key brings, and the favicon,
                    which a headless browser does not fetch), each
                    gzip-compressed (-9), file by file and in all. Goal: at
                    most 64 KiB (65,536 bytes), a 64k intro's. The folder's other files (capture mode, the
                    preview picture for shared links) are listed apart.

It also prints the pacing of the presents (mean interval, p99 deviation).
--tasks also traces two seconds of the page's main thread (DevTools'
Tracing) and prints its tasks by kind: how many a second and the thread time
of each (the trace itself adds a little to each). The machine may be shared
and busy: the CPU figures are noisy, and a run can be repeated. Exits 1 when
a goal is missed.
"""
import argparse
import collections
import contextlib
import gzip
import json
import os
import subprocess
import sys
import time
import urllib.parse

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE, "tests", "host", "web"))
sys.path.insert(0, os.path.join(SOURCE, "host", "web"))
import serve  # noqa: E402
from browser import Browser, served_in_process  # noqa: E402
from test_web import REFRESH_MS, TITLE_FRAMES, describe_pacing, pacing_figures  # noqa: E402

WORK_GOAL_MS = 0.5
CPU_GOAL = 0.05
WEIGHT_GOAL = 64 * 1024
# Fetched by a browser with a window, not by a headless one.
FAVICON = "favicon.png"


@contextlib.contextmanager
def served_noting_requests(folder, requested):
    """The page's own server (host/web/serve.py) in a thread, adding the path
    of every file asked for (the page's, its worker's, its worklet's) to
    requested; yields the address."""
    class Noting(serve.Handler):
        def send_head(self):
            requested.add(urllib.parse.urlsplit(self.path).path.lstrip("/") or "index.html")
            return super().send_head()

    with served_in_process(folder, Noting) as address:
        yield address


def typical_mean(values):
    """The mean without the largest 5 % of the values."""
    ordered = sorted(values)[:max(1, len(values) * 95 // 100)]
    return sum(ordered) / len(ordered) if values else 0.0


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


def busiest_renderer(before, after):
    """The CPU seconds (main thread, whole process) between two snapshots of
    the renderer whose main thread worked most: the page's (the others hold
    blank tabs)."""
    return max(((after[pid][0] - main, after[pid][1] - whole) for pid, (main, whole) in before.items()
                if pid in after), default=(0.0, 0.0))


def main_thread_cpu(browser, seconds):
    """The CPU of the busiest renderer main thread over seconds, a share of a core."""
    before = cpu_snapshot(browser)[0]
    started = time.monotonic()
    time.sleep(seconds)
    after = cpu_snapshot(browser)[0]
    return busiest_renderer(before, after)[0] / (time.monotonic() - started)


def timer_floor(browser, seconds):
    """The main-thread CPU of a blank page woken by a timer at the show's rate."""
    page = browser.open("about:blank")
    page.evaluate(f"(function wake() {{ setTimeout(wake, {int(REFRESH_MS)}); }})()")
    time.sleep(1)
    share = main_thread_cpu(browser, seconds)
    page.close()
    return share


def main_thread_tasks(page, seconds):
    """The page's main-thread tasks over seconds: (kind, per second, thread us each)."""
    page.send("Tracing.start", categories="toplevel,devtools.timeline,blink", transferMode="ReportEvents")
    time.sleep(seconds)
    events = []
    page.ws.send(json.dumps({"id": 0, "method": "Tracing.end", "params": {}}))
    while True:
        message = json.loads(page.ws.recv())
        if message.get("method") == "Tracing.dataCollected":
            events += message["params"]["value"]
        elif message.get("method") == "Tracing.tracingComplete":
            break
    threads = [(e["pid"], e["tid"]) for e in events
               if e.get("ph") == "M" and e.get("name") == "thread_name" and e["args"]["name"] == "CrRendererMain"]
    kinds = collections.defaultdict(lambda: [0, 0])
    for e in events:
        if (e.get("pid"), e.get("tid")) in threads and e.get("name") == "ThreadControllerImpl::RunTask":
            kind = kinds[e.get("args", {}).get("src_func", "?")]
            kind[0] += 1
            kind[1] += e.get("tdur", 0)
    return sorted(((name, n / seconds, us / n) for name, (n, us) in kinds.items()), key=lambda k: -k[1] * k[2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web", nargs="?", default=os.path.join(SOURCE, "build", "web"))
    parser.add_argument("--seconds", type=float, default=15)
    parser.add_argument("--renderer", choices=("webgl", "2d"), help="the page's ?renderer= (default: its own choice)")
    parser.add_argument("--tasks", action="store_true", help="also trace the main thread's tasks")
    args = parser.parse_args()

    loaded = set()
    with served_noting_requests(args.web, loaded) as address, Browser() as browser:
        page = browser.open("about:blank")
        page.send("Emulation.setDeviceMetricsOverride", width=960, height=720, deviceScaleFactor=1, mobile=False)
        page.send("Performance.enable")
        page.send("Page.navigate", url=address + "?figures" + (f"&renderer={args.renderer}" if args.renderer else ""))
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
        tasks = main_thread_tasks(page, 2) if args.tasks else []
        # A key ends the show: whatever the page fetches up to its end counts.
        page.key("a", "KeyA", 65)
        page.wait_for("trilldax.state === 'ended'", timeout=10)
        page.close()
        floor = timer_floor(browser, min(args.seconds, 8))

    if after["state"] != "running":
        sys.exit(f"web bench: the show is {after['state']}, not running")
    wall = (after["t"] - before["t"]) / 1000
    frames, draws = len(show_times), len(draw_times)
    # The drawing is counted per present (a present not drawn costs nothing).
    show_ms = typical_mean(show_times)
    draw_ms = typical_mean(draw_times) * draws / frames if draws else 0.0
    mean_ms = (sum(show_times) + sum(draw_times)) / frames
    work_ms = show_ms + draw_ms
    busy = (busy_after - busy_before) / wall
    main_cpu, process_cpu = busiest_renderer(cpu_before[0], cpu_after[0])
    cpu = main_cpu / wall
    gpu = (cpu_after[1] - cpu_before[1]) / wall
    loaded.add(FAVICON)
    weight = 0
    files = []
    others = []
    for name in sorted(os.listdir(args.web)):
        with open(os.path.join(args.web, name), "rb") as f:
            raw = f.read()
        packed = len(gzip.compress(raw, 9))
        if name in loaded:
            weight += packed
            files.append((name, len(raw), packed))
        else:
            others.append(name)

    print(f"measured {wall:.1f} s of the main show: {frames} presents, {draws} drawn")
    drawing = f"drawing {draw_ms:.3f} ms a present"
    print(f"work per frame: {work_ms:.3f} ms, the mean of the frames without the slowest 5 % (the show "
          f"{show_ms:.3f} ms, {drawing}; goal <= {WORK_GOAL_MS} ms); mean of all {mean_ms:.3f} ms")
    print(f"main-thread CPU: {cpu * 100:.2f} % of one core (goal < {CPU_GOAL * 100:.0f} %); busy wall time "
          f"{busy * 100:.2f} %; the page's other threads {(process_cpu - main_cpu) / wall * 100:.2f} %, the GPU "
          f"process {gpu * 100:.2f} % (drawing: {after['presenter']}); a blank page's main thread woken at the "
          f"show's rate, the browser's floor: {floor * 100:.2f} %")
    for name, per_second, us in tasks:
        print(f"  main-thread tasks: {per_second:6.1f} a second, {us:6.0f} us each: {name}")
    print("weight, what a visit loads, gzip-compressed (-9):")
    for name, raw, packed in files:
        print(f"  {name:24} {raw:8} bytes -> {packed:7} bytes")
    print(f"  {'in all':24} {sum(f[1] for f in files):8} bytes -> {weight:7} bytes, {weight / 1024:.1f} KiB "
          f"(goal <= {WEIGHT_GOAL} bytes, {WEIGHT_GOAL // 1024} KiB)")
    print(f"  not loaded by a visit: {', '.join(others)}")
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
