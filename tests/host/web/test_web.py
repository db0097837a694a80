"""The show's web page in a real browser: Debian's chromium, headless.

    python3 tests/host/web/test_web.py WEB_FOLDER NATIVE_BIN [--docs DOCS] [-k NAME]...

WEB_FOLDER is the page's folder (build/web), NATIVE_BIN the native build's bin
folder (trilldax-capture and zozoro.mod); the page is compared with the
native show of the same tree. With --docs the tests write their screenshots
there (the README's pictures); -k runs only the tests whose name holds NAME
(any of them, given more than once). Prints one line per test and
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
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import SOURCE, Browser, served  # noqa: E402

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
        """The native capture of frames first..frames - 1: their records, and
        their sound in sound.wav."""
        folder = os.path.join(self.scratch, f"raw-{frames}-{first}")
        if not os.path.isdir(folder):
            self.capture("--frames", str(frames), "--from", str(first), "--raw", folder,
                         "--wav", os.path.join(self.scratch, f"sound-{frames}-{first}.wav"))
            os.rename(os.path.join(self.scratch, f"sound-{frames}-{first}.wav"), os.path.join(folder, "sound.wav"))
        return folder


def check(condition, message):
    if not condition:
        raise AssertionError(message)


SHA256_IN_PAGE = ("Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', {})), "
                  "b => b.toString(16).padStart(2, '0')).join('')")


def page_sound_sha256(page):
    """SHA-256 of the sound capture mode kept, as the bytes of a WAV's samples."""
    return page.evaluate(f"(async () => {SHA256_IN_PAGE.format('trilldax.sound')})()", await_promise=True)


def wav_samples(path):
    with wave.open(path) as w:
        return w.readframes(w.getnframes())


def page_frame_hashes(page, first, last):
    """SHA-256 of the page's kept capture records first..last."""
    return page.evaluate(f"""(async () => {{
        const out = {{}};
        for (let n = {first}; n <= {last}; n++) {{
            const r = trilldax.frames.get(n);
            if (!r) {{ out[n] = null; continue; }}
            out[n] = [r.length, {SHA256_IN_PAGE.format('r')}];
        }}
        return out;
    }})()""", await_promise=True)


# ---- Capture mode -------------------------------------------------------------
# Windows of frames: the whole title and the first main-show frames; the
# white flash and the switch to the Australian flag (main-show frames 1724 to
# 1808); a frame well into the Australian flag.
CAPTURE_WINDOWS = [(403, 0), (TITLE_FRAMES + 1809, TITLE_FRAMES + 1724), (TITLE_FRAMES + 2501, TITLE_FRAMES + 2500)]


def test_capture_mode_matches_native(ctx, browser, address):
    """Each window's frames byte for byte, and their sound sample for sample,
    against trilldax-capture --raw --wav of the same frames."""
    compared = 0
    sound = 0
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
        native = wav_samples(os.path.join(folder, "sound.wav"))
        check(page.evaluate("trilldax.sound.length") * 2 == len(native) and
              page_sound_sha256(page) == hashlib.sha256(native).hexdigest(),
              f"capture {frames} from {first}: {page.evaluate('trilldax.sound.length') // 2} sample frames of sound, "
              f"not the native {len(native) // 4}, or other samples")
        sound += len(native) // 4
        page.close()
    return f"{compared} frames byte for byte, {sound} sample frames of their sound"


def recorded_mix():
    """The frames and the sha256 of the main show's recorded mix
    (tests/capture/mix-hash.txt: comment lines, then NAME VALUE lines)."""
    fields = {}
    with open(os.path.join(SOURCE, "tests", "capture", "mix-hash.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, value = line.split()
                fields[name] = value
    return int(fields["frames"]), fields["sha256"]


def test_capture_mode_mixes_the_whole_song_as_recorded(ctx, browser, address):
    """The sound of capture mode, on its virtual clock, over the whole of the
    recorded mix (a pass of the song and its repeat): the recorded hash."""
    frames, sha256 = recorded_mix()
    page = browser.open(f"{address}?capture={frames}&keep=sound")
    page.wait_for("trilldax.state === 'done' || trilldax.state === 'failed'", timeout=300)
    check(page.evaluate("trilldax.state") == "done", f"capture {frames}: {page.evaluate('trilldax.line')}")
    samples = page.evaluate("trilldax.sound.length") // 2
    check(samples == sound_frames_for(frames), f"{samples} sample frames, not {sound_frames_for(frames)}")
    got = page_sound_sha256(page)
    check(got == sha256, f"the mix of {frames} frames has sha256 {got}, not the recorded {sha256} "
                         "(tests/capture/mix-hash.txt)")
    page.close()
    return f"{samples} sample frames ({samples / RATE:.1f} s), the recorded hash"


def test_module_made_in_the_page_is_the_native_one(ctx, browser, address):
    """The page makes zozoro.mod from the song file as it loads: the very bytes of
    the native build's module."""
    page = browser.open(f"{address}?capture=401&from=400")
    page.wait_for("trilldax.state === 'done' || trilldax.state === 'failed'", timeout=60)
    check(page.evaluate("trilldax.state") == "done", f"capture: {page.evaluate('trilldax.line')}")
    made = page.bytes("trilldax.module")
    with open(os.path.join(ctx.native, "zozoro.mod"), "rb") as f:
        native = f.read()
    if made != native:
        at = next((i for i in range(min(len(made), len(native))) if made[i] != native[i]), None)
        raise AssertionError(f"the page's module is {len(made)} bytes, the native {len(native)}; first difference "
                             f"at byte {at}")
    page.close()
    return f"{len(made)} bytes, identical"


# Each refused before anything starts: one line, state failed, no exception
# thrown, nothing started (no picture, no start screen).
BAD_PARAMETERS = [
    ("capture=400", "?capture=N takes"),           # below the title
    ("capture=abc", "?capture=N takes"),
    ("capture=403.5", "?capture=N takes"),
    ("capture=1e3", "?capture=N takes"),
    ("capture=4294967697", "?capture=N takes"),    # above 2^32: would wrap in the program's int
    ("capture=2147483649", "?capture=N takes"),    # above 2^31
    ("capture=252001", "?capture=N takes"),        # above the bound on the frames run
    ("capture=500&from=-1", "&from=F takes"),
    ("capture=500&from=500", "&from=F takes"),     # F = N: nothing to keep
    ("capture=500&from=900", "&from=F takes"),
    ("capture=5000", "frames to keep, more than"),  # 5000 records: more than fit in the memory allowed
    ("capture=500&keep=frames", "&keep= takes"),
    ("capture=60000&keep=sound", "the sound of 60000 frames is more than"),  # 151 MB of samples
    ("record=1e12", "?record=S takes"),
    ("record=0", "?record=S takes"),
    ("record=301", "?record=S takes"),
    ("record=abc", "?record=S takes"),
    ("record=2.5", "?record=S takes"),
    ("renderer=vulkan", "?renderer= takes"),
]


def test_bad_parameters_are_refused_in_one_line(ctx, browser, address):
    for query, expected in BAD_PARAMETERS:
        page = browser.open(f"{address}?{query}")
        page.wait_for("trilldax.state === 'failed' || trilldax.state === 'ready' || trilldax.state === 'done'",
                      timeout=30)
        state, line = page.evaluate("trilldax.state"), visible_line(page)
        check(state == "failed" and expected in line, f"?{query}: state {state}, the page says {line!r}")
        check("\n" not in line, f"?{query}: more than one line")
        check(page.evaluate("document.getElementById('screen').hidden && document.getElementById('start').hidden"),
              f"?{query}: something started")
        thrown = [e for e in page.events if e.get("method") == "Runtime.exceptionThrown"]
        check(not thrown, f"?{query}: {thrown[0]['params']['exceptionDetails'] if thrown else ''}")
        page.close()
    return f"{len(BAD_PARAMETERS)} cases"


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


def grid_kept(times, refreshes, origin):
    """What the show controls, whatever the machine's load: the refresh of the
    show's grid each present falls in. Never two presents in one refresh (a
    burst), and each present in the refresh it claims, of the true 70.086 Hz
    grid from the grid's origin: never before that refresh began (a wait cut
    short), and in it, or at most the next one for a few presents (the page
    notes a present's time a moment after the show took its refresh, and on
    a busy machine that moment can be long). When the machine wakes the show
    late, refreshes are skipped: that is the machine's doing, counted but not
    judged. Returns the list of faults (empty when the grid was kept)."""
    faults = []
    for i in range(1, len(refreshes)):
        if refreshes[i] <= refreshes[i - 1]:
            faults.append(f"presents {i - 1} and {i} in refreshes {refreshes[i - 1]:.0f}, {refreshes[i]:.0f}")
    late = 0
    for i, (t, r) in enumerate(zip(times, refreshes)):
        true_refresh = (t - origin) / REFRESH_MS
        if true_refresh < r - 0.02:  # 0.3 ms: the page's clock is coarsened to 0.1 ms
            faults.append(f"present {i} claims refresh {r:.0f} at {true_refresh:.2f}: before it began")
        elif true_refresh >= r + 2:
            faults.append(f"present {i} claims refresh {r:.0f} at {true_refresh:.2f}: the grid is not the show's")
        elif true_refresh >= r + 1:
            late += 1
    if late > len(times) // 100 + 1:
        faults.append(f"{late} of {len(times)} presents noted a refresh after the one they claim")
    return faults[:5]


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


def screenshot(ctx, page, name, scale=None):
    """Into the docs folder, when one is given: the page as it is seen, 960
    pixels wide (or at scale, CSS pixels to picture pixels)."""
    if ctx.docs:
        size = page.evaluate("[innerWidth, innerHeight]")
        data = page.send("Page.captureScreenshot", format="png",
                         clip={"x": 0, "y": 0, "width": size[0], "height": size[1],
                               "scale": scale or 960 / size[0]})["data"]
        import base64
        with open(os.path.join(ctx.docs, name), "wb") as f:
            f.write(base64.b64decode(data))


def native_frame(ctx, number):
    with open(os.path.join(ctx.native_raw(number + 1, number), f"frame-{number:06d}.raw"), "rb") as f:
        return f.read()


def test_real_time(ctx, browser, address):
    seconds = 12
    page = browser.open(f"{address}?figures&record={seconds}")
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
                               "playedAt: trilldax.audio.playedAt, "
                               "underruns: trilldax.audio.underruns, presents: trilldax.presents})")

    # Ten seconds and more of sound at 44100 a second, without an underrun,
    # the very samples of the native build's mix.
    page.wait_for(f"performance.now() - {flow_start['t']} > 10500 && "
                  f"trilldax.audio.written >= {seconds * RATE}", timeout=30)
    flow_end = page.evaluate("({t: performance.now(), played: trilldax.audio.played, "
                             "playedAt: trilldax.audio.playedAt, "
                             "underruns: trilldax.audio.underruns, presents: trilldax.presents})")
    # Pacing, over this stretch where the test only looks now and then: the
    # mean interval between presents, and how far single intervals stray.
    stretch = f"{flow_start['presents']}, {flow_end['presents']}"
    pacing = pacing_figures(page.evaluate(f"Array.from(trilldax.presentTimes.subarray({stretch}))"),
                            page.evaluate(f"Array.from(trilldax.presentRefreshes.subarray({stretch}))"))
    # The rate by the times the worklet's counts came in, not by when the test
    # looked: a count reaches the page through two threads' messages, late by
    # as much as a busy machine makes them.
    rate = (flow_end["played"] - flow_start["played"]) / ((flow_end["playedAt"] - flow_start["playedAt"]) / 1000)
    underruns = flow_end["underruns"] - flow_start["underruns"]
    check(underruns == 0, f"{underruns} underruns in {(flow_end['t'] - flow_start['t']) / 1000:.1f} s")
    check(abs(rate - RATE) < RATE * 0.01, f"sound played at {rate:.0f} sample frames a second")
    origin = page.evaluate("trilldax.gridOrigin")
    faults = grid_kept(page.evaluate(f"Array.from(trilldax.presentTimes.subarray({stretch}))"),
                       page.evaluate(f"Array.from(trilldax.presentRefreshes.subarray({stretch}))"), origin)
    check(not faults, f"pacing: {'; '.join(faults)} ({describe_pacing(pacing)})")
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
    cases = (("webgl", "worker", "?renderer=webgl", ""), ("2d", "worker", "?renderer=2d", ""),
             ("2d", "worker", "", NO_WEBGL), ("webgl", "main", "?renderer=webgl", NO_OFFSCREEN),
             ("2d", "main", "", NO_WEBGL + NO_OFFSCREEN))
    for presenter, thread, query, before in cases:
        page = browser.open(address + "?figures&" + query.lstrip("?"),
                            before_load=before + "window.AudioContext = undefined;")
        page.wait_for("trilldax.state === 'ready'", timeout=30)
        page.click(10, 10)
        page.wait_for("trilldax.presents > 2", timeout=20)
        got = page.evaluate("[trilldax.presenter, trilldax.thread]")
        check(got == [presenter, thread], f"{query} {before[:20]}: drawn by {got}, not {[presenter, thread]}")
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
            where = f"{presenter} on {thread} {width}x{height}@{ratio}"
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
def page_copy(ctx, name, files):
    """A copy of the page without its song file, with files {name: bytes} added."""
    folder = os.path.join(ctx.scratch, name)
    shutil.copytree(ctx.web, folder, dirs_exist_ok=True)
    os.remove(os.path.join(folder, "zozoro.song"))
    for file, data in files.items():
        with open(os.path.join(folder, file), "wb") as f:
            f.write(data)
    return folder


def visible_line(page):
    return page.evaluate("(() => { const l = document.getElementById('line'); "
                         "return l.hidden ? '' : l.textContent; })()")


def test_failures_say_one_line(ctx, browser, address):
    with open(os.path.join(ctx.web, "zozoro.song"), "rb") as f:
        song = f.read()
    # The browser's own console errors each case brings: the requests of the
    # files that are not there.
    no_song = ("/zozoro.song",)
    cases = [
        ("music missing", page_copy(ctx, "missing", {}), None, False,
         "The music could not be loaded: neither zozoro.song nor zozoro.mod is here (404).",
         no_song + ("/zozoro.mod",)),
        ("module broken", page_copy(ctx, "broken", {"zozoro.mod": b"not a module at all\n" * 100}), None, True,
         "MikMod Error: ", no_song),
        ("song broken", page_copy(ctx, "bad-song", {"zozoro.song": song.replace(b"kick", b"gong", 1)}),
         None, True, "The song, zozoro.song, cannot be read: sample 1 (gong) names no instrument", ()),
        ("music too large", page_copy(ctx, "large", {"zozoro.mod": bytes(3 * 1024 * 1024)}), None, False,
         "The music, zozoro.mod, is 3145728 bytes, more than the", no_song),
        ("no WebAssembly", ctx.web, "delete window.WebAssembly;", False, "This browser cannot run WebAssembly", ()),
    ]
    for name, folder, before, click, expected, errors in cases:
        with served(folder) as there:
            page = browser.open(there, before_load=before, expect=errors)
            if click:
                page.wait_for("trilldax.state === 'ready'", timeout=30)
                page.click(100, 100)
            page.wait_for("trilldax.state === 'failed'", timeout=30)
            line = visible_line(page)
            check(line.startswith(expected), f"{name}: the page says {line!r}")
            check("\n" not in line, f"{name}: more than one line")
            page.close()


def start_screen_says(page):
    return page.evaluate("document.getElementById('start').hidden ? null : "
                         "document.getElementById('start-go').textContent")


def test_loading_on_a_slow_line_says_its_progress_and_a_key_starts_it_once_ready(ctx, browser, address):
    """On a slow line (the program at 100 kB/s, some seconds) the start
    screen says "Loading…" and then how much has come; a key pressed while
    it loads starts the show once it is ready (with its sound), and is not the
    show's keystroke."""
    with served(ctx.web, {"trilldax.wasm": {"rate": 100_000}}) as there:
        page = browser.open("about:blank")
        page.send("Emulation.setDeviceMetricsOverride", width=960, height=720, deviceScaleFactor=1, mobile=False)
        page.send("Page.navigate", url=there + "?figures")
        page.wait_for("document.readyState === 'complete'", timeout=10)
        said = [start_screen_says(page)]
        check(said[0] and said[0].startswith("Loading…"), f"the start screen says {said[0]!r} as the page loads")
        shot = False
        while True:
            state, text = page.evaluate("[trilldax.state, document.getElementById('start-go').textContent]")
            if state != "loading":
                break
            if text != said[-1]:
                said.append(text)
            percent = text.removeprefix("Loading… ").removesuffix(" %")
            if not shot and percent.isdigit() and 30 <= int(percent) <= 70:
                screenshot(ctx, page, "web-loading.png")
                page.key("a", "KeyA", 65)  # starts the show once it is ready
                shot = True
            time.sleep(0.1)
        percents = [int(t.removeprefix("Loading… ").removesuffix(" %")) for t in said[1:]]
        check(len(percents) >= 3 and percents == sorted(percents) and all(0 <= p <= 100 for p in percents),
              f"the start screen said {said}")
        check(shot, f"no key pressed while loading: the start screen said {said}")
        page.wait_for("trilldax.state === 'running'", timeout=10)
        check(page.evaluate("trilldax.audio.rate") == RATE, "no sound after a key pressed while loading")
        page.wait_for(f"trilldax.presents > {TITLE_FRAMES + 30}", timeout=20)
        check(page.evaluate("trilldax.state") == "running", "the key pressed while loading ended the show")
        page.key("b", "KeyB", 66)
        page.wait_for("trilldax.state === 'ended'", timeout=10)
        page.close()
    return f"{len(percents)} steps of progress"


# (what, the fault, the line the page says, the console errors it brings).
# Each line names the file and what to do, within 20 s.
RELEASE = "All of the release's files belong beside index.html."
LOAD_FAILURES = [
    ("page.js missing", {"page.js": {"status": 404}},
     "The page cannot load page.js: the server says 404. " + RELEASE, ("page.js",)),
    ("a script page.js imports missing", {"sound.js": {"status": 404}},
     "The page cannot load sound.js: the server says 404. " + RELEASE, ("sound.js",)),
    ("page.js as text/plain", {"page.js": {"type": "text/plain"}},
     "The page cannot load page.js: it came as text/plain, and browsers run only JavaScript. "
     "Serve .js files as text/javascript.", ("page.js",)),
    ("page.js stalled", {"page.js": {"stall": 0.5}},
     "The page cannot load page.js: nothing came for 8 s. Reload the page.", ()),
    ("the worker's script missing", {"show-worker.js": {"status": 404}},
     "The page cannot load show-worker.js: the server says 404. " + RELEASE, ("show-worker.js",)),
    ("the program's glue missing", {"trilldax.js": {"status": 404}},
     "The page cannot load trilldax.js: the server says 404. " + RELEASE, ("trilldax.js",)),
    ("the program missing", {"trilldax.wasm": {"status": 404}},
     "The page cannot load trilldax.wasm: the server says 404. " + RELEASE, ("trilldax.wasm",)),
    ("the program not WebAssembly", {"trilldax.wasm": {"type": "text/html", "body": b"<!doctype html>\n"}},
     "The page cannot load trilldax.wasm: it came as text/html, not WebAssembly. " + RELEASE, ()),
    ("the program cut short", {"trilldax.wasm": {"cut": 0.5}},
     "The page cannot load trilldax.wasm: it came cut short. Reload the page.", ("trilldax.wasm",)),
    ("the program stalled", {"trilldax.wasm": {"stall": 0.3}},
     "The page cannot load trilldax.wasm: nothing came for 8 s. Reload the page.", ("trilldax.wasm",)),
    ("the song file stalled", {"zozoro.song": {"stall": 0.3}},
     "The page cannot load zozoro.song: nothing came for 8 s. Reload the page.", ("zozoro.song",)),
    ("the server failing", {"zozoro.song": {"status": 500}},
     "The page cannot load zozoro.song: the server says 500. Try again later.", ("zozoro.song",)),
]


def test_failures_to_load_say_one_line_naming_the_file(ctx, browser, address):
    """Every file the page needs, missing, refused, of the wrong kind, cut
    short or stalled: the start screen says "Loading…" until then, and within
    20 s one line names the file and what to do."""
    notes = []
    for what, faults, expected, errors in LOAD_FAILURES:
        with served(ctx.web, faults) as there:
            began = time.monotonic()
            page = browser.open(there, expect=errors)
            if "stall" in next(iter(faults.values())):
                time.sleep(1)
                said = start_screen_says(page)
                check(said == "Loading…" or said.startswith("Loading… "), f"{what}: the start screen says {said!r}")
            page.wait_for("trilldax.state === 'failed'", timeout=20 - (time.monotonic() - began))
            took = time.monotonic() - began
            line = visible_line(page)
            check(line == expected, f"{what}: the page says {line!r}")
            check(page.evaluate("document.getElementById('start').hidden"), f"{what}: the start screen stays")
            if what == "the program missing":
                page.send("Emulation.setDeviceMetricsOverride", width=960, height=720, deviceScaleFactor=1,
                          mobile=False)
                screenshot(ctx, page, "web-failed.png")
            page.close()
            notes.append(f"{took:.1f} s")
    return f"{len(LOAD_FAILURES)} cases, each said within {max(float(n[:-2]) for n in notes):.1f} s"


def test_the_program_as_any_type_and_the_worklet_missing(ctx, browser, address):
    """The program served as application/octet-stream plays, and nothing of
    Emscripten's reaches the console; without the worklet's script, one line
    names it and the show plays without sound."""
    faults = {"trilldax.wasm": {"type": "application/octet-stream"}, "audio-worklet.js": {"status": 404}}
    with served(ctx.web, faults) as there:
        page = browser.open(there + "?figures", expect=("audio-worklet.js",))
        page.wait_for("trilldax.state === 'ready'", timeout=30)
        page.click(480, 360)
        page.wait_for("trilldax.state === 'running'", timeout=20)
        check(visible_line(page) == "The page cannot load audio-worklet.js: the server says 404. " + RELEASE +
              " The show plays without sound.", f"the page says {visible_line(page)!r}")
        check(page.evaluate("trilldax.audio.rate") == 0, "sound without its worklet")
        page.key("a", "KeyA", 65)
        page.wait_for("trilldax.state === 'ended'", timeout=20)
        lines = page.evaluate("trilldax.console")
        check(lines[-1] == FAREWELL and not any("wasm" in t or "Aborted" in t for t in lines),
              f"the console: {lines}")
        page.close()


def test_without_web_audio_silent_resyncs_after_a_stall_and_a_tap_ends_it(ctx, browser, address):
    # Without OffscreenCanvas the show runs on the page's main thread, which
    # the test can hold up (the show's worker, where there is one, goes on
    # regardless).
    page = browser.open(address + "?figures", before_load=NO_OFFSCREEN + "delete window.AudioContext; "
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


# A page clock of whole milliseconds, as some browsers coarsen
# performance.now(): far longer steps than the 63.5 us retrace window. The
# show on the main thread reads it (a worker's clock is out of reach here).
COARSE_CLOCK = "(() => { const now = performance.now.bind(performance); performance.now = () => Math.floor(now()); })();"


def test_one_present_a_refresh_whatever_the_clock_s_grain(ctx, browser, address):
    """However coarse the page's clock, the show presents once a refresh at
    most, on the grid: a short frame that still reads "inside the retrace
    window" waits for the next refresh."""
    page = browser.open(address + "?figures", before_load=NO_OFFSCREEN + COARSE_CLOCK + "window.AudioContext = undefined;")
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    page.click(10, 10)
    page.wait_for(f"trilldax.presents > {TITLE_FRAMES + 100}", timeout=30)
    n = page.evaluate("trilldax.presents")
    times = page.evaluate(f"Array.from(trilldax.presentTimes.subarray(0, {n}))")
    refreshes = page.evaluate(f"Array.from(trilldax.presentRefreshes.subarray(0, {n}))")
    faults = grid_kept(times, refreshes, page.evaluate("trilldax.gridOrigin"))
    check(not faults, "; ".join(faults))
    page.close()
    return f"{n} presents in {int(refreshes[-1] - refreshes[0]) + 1} refreshes"


def test_the_show_in_its_worker_goes_on_while_the_main_thread_is_busy(ctx, browser, address):
    """Where the 2D canvas is drawn by a worker, the show runs there: a page
    whose main thread is held up for a second still presents on the grid
    through that second, its times on the page's clock."""
    page = browser.open(address + "?figures&renderer=2d", before_load=NO_WEBGL + "window.AudioContext = undefined;")
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    page.click(10, 10)
    page.wait_for("trilldax.presents > 100", timeout=20)
    check(page.evaluate("[trilldax.presenter, trilldax.thread]") == ["2d", "worker"],
          f"drawn by {page.evaluate('[trilldax.presenter, trilldax.thread]')}")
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


# ---- What browsers do to pages ---------------------------------------------------
# Keeps the page's AudioContexts in window.audioContexts, so a test can do to
# them what a browser does.
KEEP_AUDIO_CONTEXTS = """(() => {
    const Real = window.AudioContext;
    window.audioContexts = [];
    window.AudioContext = class extends Real {
        constructor(options) { super(options); window.audioContexts.push(this); }
    };
})();"""
# A browser that resumes a suspended context only from within a click or a
# key, as some do (this one would let the page's start do it at any time).
RESUME_ONLY_IN_A_GESTURE = """(() => {
    let inGesture = false;
    for (const kind of ['pointerdown', 'keydown']) {
        window.addEventListener(kind, () => { inGesture = true; setTimeout(() => { inGesture = false; }); }, true);
    }
    const resume = AudioContext.prototype.resume;
    let started = false;
    AudioContext.prototype.resume = function () {
        if (inGesture || !started) { started = true; return resume.call(this); }
        return Promise.resolve();
    };
})();"""


def started_main_show(browser, address, query="", before=""):
    page = browser.open(f"{address}?figures{query}", before_load=before)
    page.send("Emulation.setDeviceMetricsOverride", width=960, height=720, deviceScaleFactor=1, mobile=False)
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    page.click(480, 360)
    page.wait_for(f"trilldax.presents > {TITLE_FRAMES + 30} && trilldax.audio.played > 0", timeout=30)
    return page


def sound_flows_again(page, within_s, what):
    """The worklet plays again: a tenth of a second of sound more within within_s."""
    played = page.evaluate("trilldax.audio.played")
    page.wait_for(f"trilldax.audio.played > {played} + 4410", timeout=within_s)
    check(page.evaluate("trilldax.state") == "running", f"{what}: the show is {page.evaluate('trilldax.state')}")


def back_on_the_grid(page, since_present, what):
    """After a pause of the page (hidden, frozen): the presents go on in the
    refreshes of the show's grid, no burst to catch up the time lost."""
    page.wait_for(f"trilldax.presents > {since_present} + 80", timeout=10)
    times = page.evaluate(f"Array.from(trilldax.presentTimes.subarray({since_present}, trilldax.presents))")
    refreshes = page.evaluate(f"Array.from(trilldax.presentRefreshes.subarray({since_present}, trilldax.presents))")
    faults = grid_kept(times, refreshes, page.evaluate("trilldax.gridOrigin"))
    check(not faults, f"{what}: {'; '.join(faults)}")
    gaps = [b - a for a, b in zip(times, times[1:])]
    resumed = times[max(range(len(gaps)), key=lambda i: gaps[i]) + 1]
    burst = sum(1 for t in times if resumed <= t < resumed + 500)
    check(burst <= 500 / REFRESH_MS + 3, f"{what}: {burst} presents in the 500 ms after the pause")


def test_a_hidden_or_frozen_tab_comes_back(ctx, browser, address):
    page = started_main_show(browser, address)
    other = browser.open("about:blank")
    notes = []
    for what in ("hidden", "frozen"):
        before = page.evaluate("trilldax.presents")
        other.send("Page.bringToFront")
        page.wait_for("document.visibilityState === 'hidden'", timeout=5)
        if what == "frozen":
            page.send("Page.setWebLifecycleState", state="frozen")
        time.sleep(3)
        if what == "frozen":
            page.send("Page.setWebLifecycleState", state="active")
        page.send("Page.bringToFront")
        page.wait_for("document.visibilityState === 'visible'", timeout=5)
        sound_flows_again(page, 1.5, what)
        back_on_the_grid(page, before, what)
        underruns = page.evaluate("trilldax.audio.underruns")
        time.sleep(1)
        check(page.evaluate("trilldax.audio.underruns") == underruns, f"{what}: the sound is still short after")
        notes.append(f"{what}: sound again, on the grid")
    picture_matches_frame(page)
    other.close()
    page.close()
    return "; ".join(notes)


def test_a_suspended_audio_context_is_resumed(ctx, browser, address):
    # Resumed as soon as the browser lets it.
    page = started_main_show(browser, address, before=KEEP_AUDIO_CONTEXTS)
    page.evaluate("audioContexts[0].suspend()", await_promise=True)
    sound_flows_again(page, 1.5, "suspended")
    check(page.evaluate("audioContexts[0].state") == "running", "the context is not running")
    page.close()
    # Where the browser wants a gesture: one line says so, and the key (or
    # the click) that brings the sound back is not the show's keystroke.
    page = started_main_show(browser, address, before=KEEP_AUDIO_CONTEXTS + RESUME_ONLY_IN_A_GESTURE)
    for gesture in ("key", "click"):
        page.evaluate("audioContexts[0].suspend()", await_promise=True)
        page.wait_for("trilldax.line.includes('brings it back')", timeout=3)
        check(visible_line(page) == "The sound is paused: a click or a key brings it back.",
              f"the page says {visible_line(page)!r}")
        if gesture == "key":
            page.key("a", "KeyA", 65)
        else:
            page.click(480, 360)
        sound_flows_again(page, 1.5, f"a {gesture} after the line")
        check(visible_line(page) == "", f"after the {gesture} the page still says {visible_line(page)!r}")
        time.sleep(0.3)
        check(page.evaluate("trilldax.state") == "running", f"the {gesture} that brought the sound back ended the show")
    page.key("a", "KeyA", 65)
    page.wait_for("trilldax.state === 'ended'", timeout=10)
    page.close()


def test_a_lost_webgl_context_comes_back_or_gives_way_to_2d(ctx, browser, address):
    """WebGL forced (it is drawn in software here). Lost, then restored by the
    browser: the picture is drawn again in it. Lost for good: the 2D canvas
    takes over. Either within a second, where the show runs in its worker and
    where it runs on the page's main thread."""
    notes = []
    for thread, before in (("worker", ""), ("main", NO_OFFSCREEN)):
        for restore_ms, want in ((200, "webgl"), (-1, "2d")):
            page = browser.open(f"{address}?figures&renderer=webgl",
                                before_load=before + "window.AudioContext = undefined;")
            page.wait_for("trilldax.state === 'ready'", timeout=30)
            page.click(480, 360)
            page.wait_for("trilldax.presents > 50", timeout=20)
            check(page.evaluate("[trilldax.presenter, trilldax.thread]") == ["webgl", thread],
                  f"drawn by {page.evaluate('[trilldax.presenter, trilldax.thread]')}")
            page.evaluate(f"trilldax.loseContext({restore_ms})")
            lost = time.monotonic()
            time.sleep(1)
            where = f"{thread}, {'restored' if restore_ms >= 0 else 'lost for good'}"
            check(page.evaluate("trilldax.presenter") == want, f"{where}: drawn by {page.evaluate('trilldax.presenter')}")
            picture_matches_frame(page)
            check(time.monotonic() - lost < 3, f"{where}: the checks took too long to judge")
            check(page.evaluate("trilldax.state") == "running", f"{where}: the show is {page.evaluate('trilldax.state')}")
            notes.append(f"{where}: {want}")
            page.close()
    return "; ".join(notes)


def test_a_key_right_after_the_starting_one_is_the_show_s(ctx, browser, address):
    """Keys from the start on are the show's: one pressed right after the key
    that starts the show, while its sound starts, ends it after the title."""
    page = browser.open(address + "?figures")
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    page.key("a", "KeyA", 65)
    page.key("b", "KeyB", 66)
    page.wait_for("trilldax.state !== 'ready'", timeout=10)
    page.wait_for(f"trilldax.state === 'ended' || trilldax.presents > {TITLE_FRAMES + 200}", timeout=30)
    check(page.evaluate("trilldax.state") == "ended", "the key after the starting one was lost")
    check(abs(page.evaluate("trilldax.presents") - TITLE_FRAMES) <= 2,
          f"ended after {page.evaluate('trilldax.presents')} presents, not at the title's end")
    page.close()


def test_a_held_key_is_one_keystroke(ctx, browser, address):
    """The key that starts the show, held past the auto-repeat delay through
    the title, does not end the show; a new press does."""
    page = browser.open(f"{address}?figures", before_load="window.AudioContext = undefined;")
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    key = dict(key="a", code="KeyA", windowsVirtualKeyCode=65)
    page.send("Input.dispatchKeyEvent", type="keyDown", **key)
    page.wait_for("trilldax.state === 'running'", timeout=10)
    # Auto-repeat, 30 a second, through the title and into the main show.
    while page.evaluate(f"trilldax.presents < {TITLE_FRAMES + 20} && trilldax.state === 'running'"):
        page.send("Input.dispatchKeyEvent", type="keyDown", autoRepeat=True, **key)
        time.sleep(1 / 30)
    page.send("Input.dispatchKeyEvent", type="keyUp", **key)
    page.wait_for(f"trilldax.presents > {TITLE_FRAMES + 60}", timeout=10)
    check(page.evaluate("trilldax.state") == "running", "the held key ended the show")
    page.key("b", "KeyB", 66)
    page.wait_for("trilldax.state === 'ended'", timeout=10)
    page.close()


# ---- Fullscreen and phones -------------------------------------------------------
def place_is_4_3_and_fills(page, where):
    got = page.evaluate("""(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        const d = document.scrollingElement;
        return {x: r.x, y: r.y, w: r.width, h: r.height, iw: innerWidth, ih: innerHeight,
                sw: d.scrollWidth, sh: d.scrollHeight, ratio: devicePixelRatio};
    })()""")
    dw, dh = got["w"] * got["ratio"], got["h"] * got["ratio"]
    check(abs(dw * 3 - dh * 4) <= 4, f"{where}: place {dw}x{dh} is not 4:3")
    check(abs(got["w"] - got["iw"]) < 1 or abs(got["h"] - got["ih"]) < 1, f"{where}: not as large as fits: {got}")
    check(abs(got["x"] * 2 + got["w"] - got["iw"]) <= 2 and abs(got["y"] * 2 + got["h"] - got["ih"]) <= 2,
          f"{where}: not centred: {got}")
    check(got["sw"] <= got["iw"] and got["sh"] <= got["ih"], f"{where}: the page scrolls: {got}")
    return got


def test_fullscreen_by_control_double_click_and_alt_return(ctx, browser, address):
    page = browser.open(f"{address}?figures")
    page.send("Emulation.setDeviceMetricsOverride", width=960, height=600, deviceScaleFactor=1, mobile=False)
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    page.click(480, 300)
    page.wait_for(f"trilldax.presents > {TITLE_FRAMES + 50}", timeout=30)
    control = "document.getElementById('fullscreen')"
    in_fullscreen = "!!document.fullscreenElement"
    # The control: shown when the pointer moves, gone a moment after.
    page.send("Input.dispatchMouseEvent", type="mouseMoved", x=400, y=300)
    page.wait_for(f"!{control}.hidden", timeout=2)
    page.wait_for(f"{control}.hidden", timeout=5)
    page.send("Input.dispatchMouseEvent", type="mouseMoved", x=420, y=300)
    page.wait_for(f"!{control}.hidden", timeout=2)
    box = page.evaluate(f"(() => {{ const r = {control}.getBoundingClientRect(); "
                        f"return [r.x + r.width / 2, r.y + r.height / 2]; }})()")
    page.click(*box)
    page.wait_for(in_fullscreen, timeout=5)
    time.sleep(0.3)
    place_is_4_3_and_fills(page, "fullscreen by the control")
    picture_matches_frame(page)
    screenshot(ctx, page, "web-fullscreen.png")
    # The browser's own way out.
    page.evaluate("document.exitFullscreen()", await_promise=True)
    page.wait_for(f"!{in_fullscreen}", timeout=5)
    # A double-click on the picture, in and out.
    for want in (True, False):
        page.send("Input.dispatchMouseEvent", type="mousePressed", x=480, y=300, button="left", clickCount=1)
        page.send("Input.dispatchMouseEvent", type="mouseReleased", x=480, y=300, button="left", clickCount=1)
        page.send("Input.dispatchMouseEvent", type="mousePressed", x=480, y=300, button="left", clickCount=2)
        page.send("Input.dispatchMouseEvent", type="mouseReleased", x=480, y=300, button="left", clickCount=2)
        page.wait_for(in_fullscreen if want else f"!{in_fullscreen}", timeout=5)
    # Alt+Return, in and out.
    for want in (True, False):
        page.send("Input.dispatchKeyEvent", type="rawKeyDown", key="Alt", code="AltLeft", windowsVirtualKeyCode=18,
                  modifiers=1)
        page.send("Input.dispatchKeyEvent", type="keyDown", key="Enter", code="Enter", windowsVirtualKeyCode=13,
                  modifiers=1, text="\r")
        page.send("Input.dispatchKeyEvent", type="keyUp", key="Enter", code="Enter", windowsVirtualKeyCode=13,
                  modifiers=1)
        page.send("Input.dispatchKeyEvent", type="keyUp", key="Alt", code="AltLeft", windowsVirtualKeyCode=18)
        page.wait_for(in_fullscreen if want else f"!{in_fullscreen}", timeout=5)
    place_is_4_3_and_fills(page, "after fullscreen")
    time.sleep(0.3)
    check(page.evaluate("trilldax.state") == "running", "switching fullscreen ended the show")
    # The control gives the focus back: Return is the show's keystroke, and
    # does not press the control again.
    page.send("Input.dispatchMouseEvent", type="mouseMoved", x=440, y=300)
    page.wait_for(f"!{control}.hidden", timeout=2)
    page.click(*box)
    page.wait_for(in_fullscreen, timeout=5)
    for kind in ("keyDown", "keyUp"):
        page.send("Input.dispatchKeyEvent", type=kind, key="Enter", code="Enter", windowsVirtualKeyCode=13,
                  **({"text": "\r"} if kind == "keyDown" else {}))
    page.wait_for("trilldax.state === 'ended'", timeout=10)
    time.sleep(0.3)
    check(page.evaluate(in_fullscreen), "Return after the control left fullscreen")
    page.close()


PHONES = [("portrait", 390, 844), ("landscape", 844, 390)]


def test_a_phone_in_portrait_and_landscape(ctx, browser, address):
    """Chromium's device emulation of a phone (3 device pixels a CSS pixel,
    touch): a tap starts, the picture is as large as fits in 4:3 with nothing
    to scroll, whichever way the phone is held, and a tap ends the show."""
    for name, width, height in PHONES:
        page = browser.open("about:blank")
        page.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=3, mobile=True,
                  screenOrientation={"type": f"{name}Primary", "angle": 0 if name == "portrait" else 90})
        page.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        page.send("Page.navigate", url=f"{address}?figures")
        page.wait_for("trilldax.state === 'ready'", timeout=30)
        check(page.evaluate("innerWidth") == width, f"{name}: the viewport is {page.evaluate('innerWidth')} wide")
        for kind in ("touchStart", "touchEnd"):
            page.send("Input.dispatchTouchEvent", type=kind,
                      touchPoints=[{"x": width / 2, "y": height / 2}] if kind == "touchStart" else [])
        page.wait_for("trilldax.state === 'running'", timeout=10)
        page.wait_for(f"trilldax.presents > {TITLE_FRAMES + 300}", timeout=30)
        place_is_4_3_and_fills(page, name)
        picture_matches_frame(page)
        screenshot(ctx, page, f"web-phone-{name}.png", scale=1)
        for kind in ("touchStart", "touchEnd"):
            page.send("Input.dispatchTouchEvent", type=kind,
                      touchPoints=[{"x": width / 2, "y": height / 2}] if kind == "touchStart" else [])
        page.wait_for("trilldax.state === 'ended'", timeout=10)
        page.close()


# ---- For everyone ---------------------------------------------------------------
def ax_nodes(page):
    page.send("Accessibility.enable")
    return page.send("Accessibility.getFullAXTree")["nodes"]


def ax_value(node, key):
    return (node.get(key) or {}).get("value")


def test_the_picture_is_named_and_the_line_is_a_live_region(ctx, browser, address):
    page = browser.open(address + "?figures", before_load="window.AudioContext = undefined;")
    page.wait_for("trilldax.state === 'ready'", timeout=30)
    line = [n for n in ax_nodes(page) if any(p["name"] == "live" for p in n.get("properties", []))]
    check(line and all(next(p["value"]["value"] for p in n["properties"] if p["name"] == "live") == "polite"
                       for n in line), f"the live regions: {line}")
    page.click(480, 360)
    page.wait_for("trilldax.presents > 10", timeout=20)
    images = [n for n in ax_nodes(page) if ax_value(n, "role") in ("image", "img")]
    names = [ax_value(n, "name") for n in images]
    check(names == ["Trilldax, a demo intro"], f"the images in the accessibility tree: {names}")
    page.close()


def test_the_start_screen_says_the_keys_and_fits_the_smallest_window(ctx, browser, address):
    for width, height in ((200, 150), (960, 720), (390, 844)):
        page = browser.open("about:blank")
        page.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)
        page.send("Page.navigate", url=address)
        page.wait_for("trilldax.state === 'ready'", timeout=30)
        got = page.evaluate("""(() => {
            const start = document.getElementById('start');
            const out = [];
            for (const e of start.children) {
                const r = e.getBoundingClientRect();
                out.push({text: e.textContent, x: r.x, y: r.y, right: r.right, bottom: r.bottom,
                          clipped: e.scrollWidth > e.clientWidth + 1});
            }
            return out;
        })()""")
        for e in got:
            check(e["x"] >= 0 and e["y"] >= 0 and e["right"] <= width and e["bottom"] <= height and not e["clipped"],
                  f"{width} x {height}: {e['text']!r} does not fit: {e}")
        keys = got[-1]["text"]
        check("key" in keys and "Alt+Return" in keys and "fullscreen" in keys and len(keys) <= 60,
              f"the start screen's keys: {keys!r}")
        page.close()


# (what the browser lacks, the line). Each: the show plays, without sound.
MISSING_AUDIO = [
    ("delete window.AudioContext; delete window.webkitAudioContext;",
     "This browser has no Web Audio: the show plays without sound."),
    ("delete window.AudioWorkletNode;", "This browser has no AudioWorklet: the show plays without sound."),
    ("delete window.AudioWorkletNode; Object.defineProperty(window, 'isSecureContext', {value: false});",
     "AudioWorklet needs an https page: the show plays without sound."),
]


def test_the_line_says_which_audio_feature_is_missing(ctx, browser, address):
    for before, expected in MISSING_AUDIO:
        page = browser.open(address + "?figures", before_load=before)
        page.wait_for("trilldax.state === 'ready'", timeout=30)
        page.click(480, 360)
        page.wait_for("trilldax.presents > 10", timeout=20)
        check(visible_line(page) == expected, f"{before}: the page says {visible_line(page)!r}")
        page.close()
    return f"{len(MISSING_AUDIO)} cases"


# ---- The release -------------------------------------------------------------------
def test_page_head_favicon_preview_and_without_javascript(ctx, browser, address):
    page = browser.open(address)
    head = page.evaluate("""(() => {
        const meta = (k) => { const m = document.querySelector(`meta[name="${k}"], meta[property="${k}"]`);
                              return m ? m.content : null; };
        return {title: document.title, description: meta('description'), image: meta('og:image'),
                ogTitle: meta('og:title'), icon: document.querySelector('link[rel="icon"]').href};
    })()""")
    check(head["title"] == "Trilldax" and head["ogTitle"] == "Trilldax", f"titles {head}")
    check(head["description"] and len(head["description"]) > 40, f"description {head['description']!r}")
    for name, url, size in (("favicon", head["icon"], (32, 32)), ("preview", head["image"], (1600, 1200))):
        with open(os.path.join(ctx.web, url.rsplit("/", 1)[-1]), "rb") as f:
            data = f.read()
        check(data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == size,
              f"{name}: not a {size[0]} x {size[1]} PNG")
    page.close()
    # The preview is the title screen: the native show's frame 200 as
    # presented, through its DAC, each pixel 5 x 6.
    with open(os.path.join(ctx.native_raw(TITLE_FRAMES, 200), "frame-000200.raw"), "rb") as f:
        native = f.read()
    with open(os.path.join(ctx.web, "og-image.png"), "rb") as f:
        png = f.read()
    at, idat = 8, b""
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            idat += png[at + 8:at + 8 + length]
        at += 12 + length
    rows = zlib.decompress(idat)
    for y in range(200):
        want = b"".join(bytes(widen(native[64000 + 3 * native[y * 320 + x] + c]) for c in range(3)) * 5
                        for x in range(320))
        for r in range(6):
            row = rows[(y * 6 + r) * 4801:(y * 6 + r + 1) * 4801]
            check(row[0] == 0 and row[1:] == want, f"the preview's row {y * 6 + r} is not frame 200's row {y}")
    # Without JavaScript, one line says why nothing happens.
    page = browser.open("about:blank")
    page.send("Emulation.setScriptExecutionDisabled", value=True)
    page.send("Page.navigate", url=address)
    time.sleep(1)
    page.send("Emulation.setScriptExecutionDisabled", value=False)
    text = page.evaluate("document.body.innerText.trim()")
    check(text.endswith("this browser has JavaScript turned off."), f"without JavaScript the page says {text!r}")
    page.close()


def test_the_server_serves_files_only_and_only_to_this_machine(ctx, browser, address):
    import http.client
    host, port = address.split("//")[1].rstrip("/").split(":")
    # (path, the Host headers, the status wanted)
    cases = [("/", ["127.0.0.1"], 200), ("/", ["localhost:" + port], 200), ("/zozoro.song", ["127.0.0.1:" + port], 200),
             ("/", ["LOCALHOST"], 200), ("/", ["LocalHost:" + port], 200),
             ("/", ["example.org"], 400), ("/", ["127.0.0.1.example.org"], 400), ("/", [], 400),
             ("/", ["127.0.0.1", "example.org"], 400), ("/", ["127.0.0.1", "127.0.0.1"], 400),
             ("/index.html%00.png", ["127.0.0.1"], 404), ("/%00", ["127.0.0.1"], 404)]
    os.makedirs(os.path.join(ctx.web, "listed"), exist_ok=True)
    try:
        cases += [("/listed/", ["127.0.0.1"], 404)]
        for path, host_headers, want in cases:
            connection = http.client.HTTPConnection(host, int(port), timeout=10)
            connection.putrequest("GET", path, skip_host=True)
            for host_header in host_headers:
                connection.putheader("Host", host_header)
            connection.endheaders()
            try:
                response = connection.getresponse()
            except http.client.RemoteDisconnected:
                raise AssertionError(f"GET {path} Host {host_headers}: no response") from None
            body = response.read()
            check(response.status == want, f"GET {path} Host {host_headers}: {response.status}, not {want}")
            check(want != 404 or b"Directory listing" not in body, f"GET {path}: a directory listing")
            connection.close()
    finally:
        os.rmdir(os.path.join(ctx.web, "listed"))
    return f"{len(cases)} requests"


def test_the_release_archive_holds_the_page(ctx, browser, address):
    import tarfile
    archives = [n for n in os.listdir(os.path.dirname(ctx.web)) if n.startswith("trilldax-web-") and
                n.endswith(".tar.gz")]
    check(len(archives) == 1, f"release archives beside the page: {archives}")
    with tarfile.open(os.path.join(os.path.dirname(ctx.web), archives[0])) as tar:
        top = archives[0][:-len(".tar.gz")]
        members = {m.name: m for m in tar.getmembers()}
        files = sorted(n.split("/", 1)[1] for n, m in members.items() if m.isfile())
        check(files == sorted(os.listdir(ctx.web)), f"{archives[0]} holds {files}")
        for name in files:
            with open(os.path.join(ctx.web, name), "rb") as f:
                check(tar.extractfile(f"{top}/{name}").read() == f.read(), f"{name} differs in the archive")
        check(all(m.mtime == 0 and m.uid == 0 for m in members.values()), "the archive keeps this machine's times")
    return f"{archives[0]}: {len(files)} files"


TESTS = [test_capture_mode_matches_native, test_capture_mode_mixes_the_whole_song_as_recorded,
         test_module_made_in_the_page_is_the_native_one,
         test_bad_parameters_are_refused_in_one_line, test_real_time, test_picture_is_crisp_at_any_size,
         test_failures_say_one_line, test_loading_on_a_slow_line_says_its_progress_and_a_key_starts_it_once_ready,
         test_failures_to_load_say_one_line_naming_the_file, test_the_program_as_any_type_and_the_worklet_missing,
         test_without_web_audio_silent_resyncs_after_a_stall_and_a_tap_ends_it,
         test_one_present_a_refresh_whatever_the_clock_s_grain,
         test_the_show_in_its_worker_goes_on_while_the_main_thread_is_busy, test_a_hidden_or_frozen_tab_comes_back,
         test_a_suspended_audio_context_is_resumed, test_a_lost_webgl_context_comes_back_or_gives_way_to_2d,
         test_a_key_right_after_the_starting_one_is_the_show_s, test_a_held_key_is_one_keystroke,
         test_fullscreen_by_control_double_click_and_alt_return, test_a_phone_in_portrait_and_landscape,
         test_the_picture_is_named_and_the_line_is_a_live_region,
         test_the_start_screen_says_the_keys_and_fits_the_smallest_window,
         test_the_line_says_which_audio_feature_is_missing, test_page_head_favicon_preview_and_without_javascript,
         test_the_server_serves_files_only_and_only_to_this_machine, test_the_release_archive_holds_the_page]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("web")
    parser.add_argument("native")
    parser.add_argument("--docs")
    parser.add_argument("-k", action="append", help="run only the tests whose name holds this (or any of these, "
                        "given more than once)")
    args = parser.parse_args()
    ctx = Context(args)
    passed = failed = 0
    try:
        with served(ctx.web) as address, Browser() as browser:
            for test in TESTS:
                if args.k and not any(k in test.__name__ for k in args.k):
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
