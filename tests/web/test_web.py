"""The show's web page in a real browser: Debian's chromium, headless.

    python3 tests/web/test_web.py WEB_FOLDER NATIVE_BIN [--docs DOCS]

WEB_FOLDER is the page's folder (build/web), NATIVE_BIN the native build's bin
folder (trilldax-capture and zozoro.mod); the page is compared with the
native show of the same tree. With --docs the real-time test writes its
screenshots there (the README's pictures). Prints one line per test and
"web: N passed, N failed" last; the exit status is 0 only when all passed.
"""
import argparse
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser, served  # noqa: E402

TITLE_FRAMES = 401
REFRESH_MS = 1796 / 125875 * 1000
RATE = 44100
FAREWELL = "Trilldax, trilldax, trilldax! Oi, oi, oi!"


def sound_frames_for(presents):
    return presents * 3168144 // 5035


def widen(c):
    return (c << 2) | (c >> 4)


class Context:
    def __init__(self, args):
        self.web = os.path.abspath(args.web)
        self.native = os.path.abspath(args.native)
        self.docs = args.docs
        self.scratch = tempfile.mkdtemp(prefix="trilldax-web-test-")

    def capture(self, *args):
        """Runs the native trilldax-capture in its bin folder."""
        subprocess.run([os.path.join(self.native, "trilldax-capture"), *args], cwd=self.native, check=True,
                       stdout=subprocess.DEVNULL)

    def native_raw(self, frames, first):
        folder = os.path.join(self.scratch, f"raw-{frames}-{first}")
        if not os.path.isdir(folder):
            self.capture("--frames", str(frames), "--from", str(first), "--raw", folder)
        return folder


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def page_frame_hashes(page, first, last):
    """SHA-256 of the page's kept capture records first..last."""
    return page.evaluate(f"""(async () => {{
        const out = {{}};
        for (let n = {first}; n <= {last}; n++) {{
            const r = trilldax.frames.get(n);
            if (!r) {{ out[n] = null; continue; }}
            out[n] = [r.length, Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', r)),
                      b => b.toString(16).padStart(2, '0')).join('')];
        }}
        return out;
    }})()""", await_promise=True)


# ---- Capture mode -------------------------------------------------------------
# Windows of frames: the whole title and the first main-show frames; the
# white flash and the switch to the Australian flag (main-show frames 1724 to
# 1808); a frame well into the Australian flag.
CAPTURE_WINDOWS = [(403, 0), (TITLE_FRAMES + 1809, TITLE_FRAMES + 1724), (TITLE_FRAMES + 2501, TITLE_FRAMES + 2500)]


def test_capture_mode_matches_native(ctx, browser, address):
    compared = 0
    for frames, first in CAPTURE_WINDOWS:
        page = browser.open(f"{address}?capture={frames}&from={first}")
        page.wait_for("trilldax.state === 'done' || trilldax.state === 'failed'", timeout=120)
        check(page.evaluate("trilldax.state") == "done", f"capture {frames}: {page.evaluate('trilldax.line')}")
        check(page.evaluate("trilldax.frames.size") == frames - first,
              f"capture {frames} from {first}: {page.evaluate('trilldax.frames.size')} frames kept")
        hashes = page_frame_hashes(page, first, frames - 1)
        folder = ctx.native_raw(frames, first)
        for n in range(first, frames):
            with open(os.path.join(folder, f"frame-{n:06d}.raw"), "rb") as f:
                native = f.read()
            got = hashes[str(n)]
            if got != [len(native), hashlib.sha256(native).hexdigest()]:
                web = page.bytes(f"trilldax.frames.get({n})")
                at = next((i for i in range(min(len(web), len(native))) if web[i] != native[i]), None)
                raise AssertionError(f"frame {n}: {len(web)} bytes, native {len(native)}; first difference at "
                                     f"byte {at}")
            compared += 1
        page.close()
    return f"{compared} frames byte for byte"


def test_capture_mode_refuses_bad_parameters(ctx, browser, address):
    for query in ("capture=400", "capture=abc", "capture=500&from=-1"):
        page = browser.open(f"{address}?{query}")
        page.wait_for("trilldax.state === 'failed'", timeout=30)
        check("capture=N" in page.evaluate("trilldax.line"), f"{query}: {page.evaluate('trilldax.line')}")
        page.close()


# ---- Real time ----------------------------------------------------------------
def pacing_figures(times, refreshes):
    """Present times (ms) and the grid refresh each fell in -> pacing figures.

    mean: the plain mean interval between presents, and p99 the 99th
    percentile of |interval - refresh|: what a viewer sees. period: the
    least-squares slope of the present times over their refresh numbers,
    the length of a refresh as the presents keep it. A wake so late that a
    refresh was skipped (a machine under load makes some) lengthens the mean
    but not the period; a clock that drifts, sleeps that add up instead of
    keeping to the grid, or a wrong rate change both.
    """
    intervals = [b - a for a, b in zip(times, times[1:])]
    deviations = sorted(abs(i - REFRESH_MS) for i in intervals)
    n = len(times)
    mean_r = sum(refreshes) / n
    mean_t = sum(times) / n
    slope = (sum((r - mean_r) * (t - mean_t) for r, t in zip(refreshes, times)) /
             sum((r - mean_r) ** 2 for r in refreshes))
    return {"presents": n, "seconds": (times[-1] - times[0]) / 1000, "mean": (times[-1] - times[0]) / (n - 1),
            "period": slope, "skipped": int(refreshes[-1] - refreshes[0]) - (n - 1),
            "p99": deviations[int(len(deviations) * 0.99)]}


def describe_pacing(p):
    return (f"{p['presents']} presents over {p['seconds']:.1f} s: mean interval {p['mean']:.4f} ms, "
            f"p99 deviation {p['p99']:.2f} ms, period kept {p['period']:.4f} ms (grid {REFRESH_MS:.4f}), "
            f"{p['skipped']} refreshes skipped")


# The drawn picture against the presented frame through the DAC it came with,
# computed in the page (the pictures are megabytes). Every canvas pixel is
# checked against area sampling of the nearest-neighbour enlargement, the
# window host's scaling: at a whole enlargement (the 2D canvas's, or 1600 x
# 1200, 5 x 6 per pixel) each pixel is exactly its source pixel's colour; elsewhere the pixels
# across a boundary are blends, within a step of rounding.
PICTURE_CHECK = """(async () => {
    const s = await trilldax.snapshot();
    if (!s) return null;
    const {width: w, height: h, data} = s.picture;
    const widen = (c) => (c << 2) | (c >> 4);
    const colour = (x, y, c) => widen(s.dac[3 * s.frame[y * 320 + x] + c]);
    const axis = (o, source, target) => {
        const start = o * source / target, end = (o + 1) * source / target, first = Math.floor(start);
        return [first, first + 1 >= end ? 1 : (first + 1 - start) / (end - start)];
    };
    let bad = 0, first = null, worst = 0;
    for (let y = 0; y < h; y++) {
        const [sy, wy] = axis(y, 200, h), sy1 = Math.min(sy + 1, 199);
        for (let x = 0; x < w; x++) {
            const [sx, wx] = axis(x, 320, w), sx1 = Math.min(sx + 1, 319);
            for (let c = 0; c < 4; c++) {
                const want = c === 3 ? 255 :
                    wy * (wx * colour(sx, sy, c) + (1 - wx) * colour(sx1, sy, c)) +
                    (1 - wy) * (wx * colour(sx, sy1, c) + (1 - wx) * colour(sx1, sy1, c));
                const off = Math.abs(data[(y * w + x) * 4 + c] - want);
                worst = Math.max(worst, off);
                if (off > 1.5) { bad++; if (first === null) first = [x, y, c, data[(y * w + x) * 4 + c], want]; }
            }
        }
    }
    return {presents: s.presents, w, h, bad, first, worst, presenter: trilldax.presenter};
})()"""


def picture_matches_frame(page):
    got = page.evaluate(PICTURE_CHECK, await_promise=True)
    check(got is not None, "nothing presented")
    exact = got["w"] % 320 == 0 and got["h"] % 200 == 0
    where = f"present {got['presents']} ({got['presenter']}, {got['w']}x{got['h']})"
    check(got["bad"] == 0, f"{where}: {got['bad']} pixels are not the frame through the DAC, first {got['first']}")
    if exact:
        check(got["worst"] == 0, f"{where}: off by up to {got['worst']} at a whole enlargement")
    return got


def screenshot(ctx, page, name):
    if ctx.docs:
        size = page.evaluate("[innerWidth, innerHeight]")
        data = page.send("Page.captureScreenshot", format="png",
                         clip={"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 960 / size[0]})["data"]
        import base64
        with open(os.path.join(ctx.docs, name), "wb") as f:
            f.write(base64.b64decode(data))


def native_frame(ctx, number):
    with open(os.path.join(ctx.native_raw(number + 1, number), f"frame-{number:06d}.raw"), "rb") as f:
        return f.read()


def test_real_time(ctx, browser, address):
    seconds = 12
    page = browser.open(f"{address}?record={seconds}")
    page.send("Emulation.setDeviceMetricsOverride", width=960, height=720, deviceScaleFactor=1, mobile=False)
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    check(page.evaluate("document.getElementById('start').hidden === false && trilldax.presents === 0"),
          "the start screen is not shown, or the show began without a gesture")
    check("start" in page.evaluate("document.getElementById('start-go').textContent"), "the start screen says nothing")
    screenshot(ctx, page, "web-start.png")
    page.click(480, 360)
    page.wait_for("trilldax.state === 'running'", timeout=10)
    check(page.evaluate("trilldax.audio.rate") == RATE, f"audio rate {page.evaluate('trilldax.audio.rate')}")

    # The title: its picture, and not one sample of sound.
    page.wait_for("trilldax.presents >= 200", timeout=20)
    picture_matches_frame(page)
    check(page.evaluate("trilldax.audio.written") == 0, "sound during the title")
    screenshot(ctx, page, "web-title.png")

    # Sound begins with the main show. The Swedish flag.
    page.wait_for(f"trilldax.presents >= {TITLE_FRAMES + 300}", timeout=20)
    check(page.evaluate("trilldax.audio.firstAtPresent") >= TITLE_FRAMES,
          f"sound from present {page.evaluate('trilldax.audio.firstAtPresent')}")
    picture_matches_frame(page)
    screenshot(ctx, page, "web-sweden.png")

    # The stretch of the sound and pacing figures: the test only looks now and
    # then (its picture checks and screenshots hold the page's thread up).
    time.sleep(0.5)
    flow_start = page.evaluate("({t: performance.now(), played: trilldax.audio.played, "
                               "underruns: trilldax.audio.underruns, presents: trilldax.presents})")

    # Ten seconds and more of sound at 44100 a second, without an underrun,
    # the very samples of the native build's mix.
    page.wait_for(f"performance.now() - {flow_start['t']} > 10500 && "
                  f"trilldax.audio.written >= {seconds * RATE}", timeout=30)
    flow_end = page.evaluate("({t: performance.now(), played: trilldax.audio.played, "
                             "underruns: trilldax.audio.underruns, presents: trilldax.presents})")
    # Pacing, over this stretch where the test only looks now and then: the
    # mean interval between presents, and how far single intervals stray.
    stretch = f"{flow_start['presents']}, {flow_end['presents']}"
    pacing = pacing_figures(page.evaluate(f"Array.from(trilldax.presentTimes.subarray({stretch}))"),
                            page.evaluate(f"Array.from(trilldax.presentRefreshes.subarray({stretch}))"))
    check(abs(pacing["period"] - REFRESH_MS) / REFRESH_MS < 0.001, f"pacing: {describe_pacing(pacing)}")
    rate = (flow_end["played"] - flow_start["played"]) / ((flow_end["t"] - flow_start["t"]) / 1000)
    underruns = flow_end["underruns"] - flow_start["underruns"]
    check(underruns == 0, f"{underruns} underruns in {(flow_end['t'] - flow_start['t']) / 1000:.1f} s")
    check(abs(rate - RATE) < RATE * 0.01, f"sound played at {rate:.0f} sample frames a second")
    recorded = page.bytes("trilldax.recordedSound")
    wav_path = os.path.join(ctx.scratch, "main.wav")
    frames_needed = TITLE_FRAMES + int(seconds * 125875 / 1796) + 2
    ctx.capture("--frames", str(frames_needed), "--from", str(TITLE_FRAMES), "--wav", wav_path)
    with wave.open(wav_path) as w:
        native = w.readframes(seconds * RATE)
    check(len(native) == len(recorded) == seconds * RATE * 4, f"{len(recorded)} bytes recorded, {len(native)} native")
    if recorded != native:
        at = next(i for i in range(len(native)) if recorded[i] != native[i]) // 4
        raise AssertionError(f"the mix differs from the native one from sample frame {at} ({at / RATE:.3f} s)")

    # The white flash, then the Australian flag.
    page.wait_for(f"trilldax.presents >= {TITLE_FRAMES + 1900}", timeout=30)
    picture_matches_frame(page)
    screenshot(ctx, page, "web-australia.png")

    # A modifier alone is no keystroke; a key ends the show, and the console
    # shows the farewell line last.
    page.key("Shift", "ShiftLeft", 16)
    time.sleep(0.3)
    check(page.evaluate("trilldax.state") == "running", "Shift alone ended the show")
    page.key("a", "KeyA", 65)
    page.wait_for("trilldax.state === 'ended'", timeout=10)
    panel = page.evaluate("document.getElementById('console').hidden ? null : "
                          "document.getElementById('console').textContent")
    check(panel is not None, "no console after the show")
    rows = panel.split("\n")
    check(rows[-1] == FAREWELL, f"the console's last line is {rows[-1]!r}")
    check(len(rows) <= 25 and all(len(r) <= 80 for r in rows), "the console is not 80 x 25")
    check(page.evaluate("document.getElementById('screen').hidden"), "the picture stays after the show")
    page.close()
    return (f"{describe_pacing(pacing)}; sound {rate:.0f}/s, 0 underruns, {seconds} s identical to the native mix")


NO_OFFSCREEN = "delete HTMLCanvasElement.prototype.transferControlToOffscreen;"
NO_WEBGL = ("const getContext = HTMLCanvasElement.prototype.getContext; "
            "HTMLCanvasElement.prototype.getContext = function (kind, ...rest) { "
            "return kind.startsWith('webgl') ? null : getContext.call(this, kind, ...rest); };")


def test_picture_is_crisp_at_any_size(ctx, browser, address):
    """For window sizes and pixel ratios, with WebGL and without: the place is
    the largest 4:3 rectangle, centred; the canvas is exactly the place in
    device pixels (WebGL) or a whole enlargement at least as large (2D); and
    the picture is the frame scaled by area sampling."""
    # With OffscreenCanvas the show's worker draws; without it, this thread.
    cases = (("webgl", "?renderer=webgl", ""), ("2d", "?renderer=2d", ""), ("2d", "", NO_WEBGL),
             ("webgl", "?renderer=webgl", NO_OFFSCREEN), ("2d-main-thread", "", NO_WEBGL + NO_OFFSCREEN))
    for presenter, query, before in cases:
        page = browser.open(address + query, before_load=before + "window.AudioContext = undefined;")
        page.wait_for("trilldax.state === 'ready'", timeout=30)
        page.click(10, 10)
        page.wait_for("trilldax.presents > 2", timeout=20)
        check(page.evaluate("trilldax.presenter") == presenter, f"presenter {page.evaluate('trilldax.presenter')}")
        for width, height, ratio in ((960, 720, 1), (1280, 720, 1), (500, 900, 2), (1366, 768, 1.25), (333, 211, 3)):
            page.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=ratio,
                      mobile=False)
            page.wait_for(f"innerWidth === {width} && innerHeight === {height} && devicePixelRatio === {ratio}")
            time.sleep(0.2)  # the page's resize handler
            got = page.evaluate("""(() => {
                const r = document.getElementById('screen').getBoundingClientRect();
                const b = trilldax.canvasSize();
                return {bw: b.w, bh: b.h, x: r.x, y: r.y, w: r.width, h: r.height};
            })()""")
            dw, dh = got["w"] * ratio, got["h"] * ratio
            where = f"{presenter}{query} {width}x{height}@{ratio}"
            if presenter == "webgl":
                check(abs(got["bw"] - dw) < 0.5 and abs(got["bh"] - dh) < 0.5,
                      f"{where}: canvas {got['bw']}x{got['bh']} for a place of {dw}x{dh}")
            else:
                check(got["bw"] % 320 == 0 and got["bh"] % 200 == 0, f"{where}: canvas {got['bw']}x{got['bh']}")
                check(dw - 0.5 <= got["bw"] < dw + 320 and dh - 0.5 <= got["bh"] < dh + 200,
                      f"{where}: canvas {got['bw']}x{got['bh']} for a place of {dw}x{dh}")
            check(abs(dw * 3 - dh * 4) <= 4, f"{where}: place {dw}x{dh} is not 4:3")
            check(abs(got["w"] - width) < 1 or abs(got["h"] - height) < 1, f"{where}: not as large as fits")
            check(abs(got["x"] * 2 + got["w"] - width) <= 2 and abs(got["y"] * 2 + got["h"] - height) <= 2,
                  f"{where}: not centred")
            if (width, ratio) == (960, 1):
                picture_matches_frame(page)
        page.close()


# ---- Failures -------------------------------------------------------------------
def page_copy(ctx, name, music):
    """A copy of the page with zozoro.mod replaced (None: left out)."""
    folder = os.path.join(ctx.scratch, name)
    shutil.copytree(ctx.web, folder, dirs_exist_ok=True)
    os.remove(os.path.join(folder, "zozoro.mod"))
    if music is not None:
        with open(os.path.join(folder, "zozoro.mod"), "wb") as f:
            f.write(music)
    return folder


def visible_line(page):
    return page.evaluate("(() => { const l = document.getElementById('line'); "
                         "return l.hidden ? '' : l.textContent; })()")


def test_failures_say_one_line(ctx, browser, address):
    cases = [
        ("module missing", page_copy(ctx, "missing", None), None, False,
         "The music, zozoro.mod, could not be loaded: 404"),
        ("module broken", page_copy(ctx, "broken", b"not a module at all\n" * 100), None, True, "MikMod Error: "),
        ("no WebAssembly", ctx.web, "delete window.WebAssembly;", False, "This browser cannot run WebAssembly"),
    ]
    for name, folder, before, click, expected in cases:
        with served(folder) as there:
            page = browser.open(there, before_load=before)
            if click:
                page.wait_for("trilldax.state === 'ready'", timeout=30)
                page.click(100, 100)
            page.wait_for("trilldax.state === 'failed'", timeout=30)
            line = visible_line(page)
            check(line.startswith(expected), f"{name}: the page says {line!r}")
            check("\n" not in line, f"{name}: more than one line")
            page.close()


def test_without_web_audio_silent_resyncs_after_a_stall_and_a_tap_ends_it(ctx, browser, address):
    # Without OffscreenCanvas the show runs on the page's main thread, which
    # the test can hold up (the show's worker, where there is one, goes on
    # regardless).
    page = browser.open(address, before_load=NO_OFFSCREEN + "delete window.AudioContext; "
                                            "delete window.webkitAudioContext; delete window.AudioWorkletNode;")
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    page.click(100, 100)
    page.wait_for(f"trilldax.presents > {TITLE_FRAMES + 10}", timeout=20)
    check(page.evaluate("trilldax.audio.rate") == 0, "audio without Web Audio")
    check("no Web Audio" in visible_line(page), f"the page says {visible_line(page)!r}")
    # A stall (the page's thread held up for a second, as a slow machine or a
    # long task may do): the show skips the refreshes it missed and goes on on
    # the grid, with no burst of presents to catch up.
    before = page.evaluate("trilldax.presents")
    page.evaluate("(() => { const t = performance.now(); while (performance.now() - t < 1000) {} })()")
    page.wait_for(f"trilldax.presents > {before + 40}", timeout=10)
    after = page.evaluate(f"(() => {{ const n = trilldax.presents; return {{"
                          f"t: Array.from(trilldax.presentTimes.subarray({before - 1}, n)), "
                          f"r: Array.from(trilldax.presentRefreshes.subarray({before - 1}, n))}}; }})()")
    gaps = [b - a for a, b in zip(after["t"], after["t"][1:])]
    stall = max(range(len(gaps)), key=lambda i: gaps[i])
    check(gaps[stall] > 800, f"no stall seen: longest gap {gaps[stall]:.0f} ms")
    skipped = after["r"][stall + 1] - after["r"][stall]
    check(abs(skipped * REFRESH_MS - gaps[stall]) < 3 * REFRESH_MS,
          f"the stall of {gaps[stall]:.0f} ms skipped {skipped} refreshes")
    resumed = after["t"][stall + 1]
    burst = sum(1 for t in after["t"] if resumed <= t < resumed + 500)
    check(burst <= 500 / REFRESH_MS + 3, f"{burst} presents in the 500 ms after the stall")
    page.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": 480, "y": 300}])
    page.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
    page.wait_for("trilldax.state === 'ended'", timeout=10)
    page.close()


def test_the_show_in_its_worker_goes_on_while_the_main_thread_is_busy(ctx, browser, address):
    """Where the 2D canvas is drawn by a worker, the show runs there: a page
    whose main thread is held up for a second still presents on the grid
    through that second, its times on the page's clock."""
    page = browser.open(address + "?renderer=2d", before_load=NO_WEBGL + "window.AudioContext = undefined;")
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    page.click(10, 10)
    page.wait_for("trilldax.presents > 100", timeout=20)
    check(page.evaluate("trilldax.presenter") == "2d", f"presenter {page.evaluate('trilldax.presenter')}")
    before = page.evaluate("trilldax.presents")
    held = page.evaluate("(() => { const t = performance.now(); while (performance.now() - t < 1000) {} "
                         "return [t, performance.now()]; })()")
    page.wait_for(f"trilldax.presents > {before + 120}", timeout=10)
    times = page.evaluate(f"Array.from(trilldax.presentTimes.subarray({before}, trilldax.presents))")
    during = sum(1 for t in times if held[0] <= t < held[1])
    check(during >= 1000 / REFRESH_MS - 5, f"{during} presents in the second the main thread was held up")
    gaps = [b - a for a, b in zip(times, times[1:])]
    check(max(gaps) < 10 * REFRESH_MS, f"a gap of {max(gaps):.0f} ms between presents")
    page.close()
    return f"{during} presents while the main thread was busy for {held[1] - held[0]:.0f} ms"


TESTS = [test_capture_mode_matches_native, test_capture_mode_refuses_bad_parameters, test_real_time,
         test_picture_is_crisp_at_any_size, test_failures_say_one_line,
         test_without_web_audio_silent_resyncs_after_a_stall_and_a_tap_ends_it,
         test_the_show_in_its_worker_goes_on_while_the_main_thread_is_busy]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web")
    parser.add_argument("native")
    parser.add_argument("--docs")
    parser.add_argument("-k", help="run only the tests whose name holds this")
    args = parser.parse_args()
    ctx = Context(args)
    passed = failed = 0
    try:
        with served(ctx.web) as address, Browser() as browser:
            for test in TESTS:
                if args.k and args.k not in test.__name__:
                    continue
                started = time.monotonic()
                try:
                    note = test(ctx, browser, address)
                    passed += 1
                    print(f"ok    {test.__name__} ({time.monotonic() - started:.1f} s){': ' + note if note else ''}",
                          flush=True)
                except Exception:
                    failed += 1
                    print(f"FAIL  {test.__name__}\n{traceback.format_exc()}", flush=True)
    finally:
        shutil.rmtree(ctx.scratch, ignore_errors=True)
    print(f"web: {passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
