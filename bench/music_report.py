#!/usr/bin/python3
"""The music as a listener hears it: figures of one pass of a MOD file.

    music_report.py seconds MODULE
        prints the seconds of one pass (the order walked as a player does)
    music_report.py arrangement MODULE
        the figures and goals of the patterns alone (repeats, held notes)
    music_report.py report MODULE WAV SKIP NAME [--spectrogram PNG]
        WAV is a capture of the show whose first SKIP sample frames are the
        silent title; one pass of music is measured from there on. NAME
        names the module in the figures and the spectrogram.

The report reads two things. From the module file itself: the patterns in
play order (speed, tempo, Bxx, Dxx; stopping at the first row played a second
time), the share of bars (16 rows) that are literal copies of another bar (on
all four channels), and per channel the longest time a note rings unchanged:
from a note, or from the last volume change of a ringing note, until the next
new note, note cut or volume change, or until the sample is no longer heard
(it has played through, or decayed below 1/16 of its peak, -24 dB, with no
loop at that level to hold it). From the sound: integrated loudness, loudness
range and true peak (ffmpeg's ebur128), clipped samples, DC, the loudness of
each position, and the spectrum's share per octave band.

It ends with the goals and exits 1 when one is missed.
"""
import math
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np

PAL_CLOCK = 3546895.0  # Amiga PAL: a period p plays the sample at PAL_CLOCK / p bytes a second
BAR_ROWS = 16

GOALS = {
    "loudness_range_lu": 4.0,  # at least
    "repeat_share": 0.50,  # at most
    "true_peak_dbtp": -1.0,  # at most
    "integrated_low": -16.0,
    "integrated_high": -12.0,
}


def read_mod(path):
    data = open(path, "rb").read()
    if data[1080:1084] != b"M.K.":
        sys.exit(f"{path}: not a 4-channel M.K. module")
    samples = []
    for i in range(31):
        rec = data[20 + 30 * i : 50 + 30 * i]
        samples.append({"name": rec[:22].rstrip(b"\0").decode("latin-1"),
                        "length": int.from_bytes(rec[22:24], "big") * 2, "volume": rec[25],
                        "loop_start": int.from_bytes(rec[26:28], "big") * 2,
                        "loop_length": int.from_bytes(rec[28:30], "big") * 2})
    positions = data[950]
    orders = list(data[952 : 952 + positions])
    count = max(data[952:1080]) + 1
    start = 1084 + 1024 * count
    for s in samples:
        s["audible"] = audible_bytes(data[start : start + s["length"]], s["loop_start"], s["loop_length"])
        start += s["length"]
    patterns = []
    for p in range(count):
        rows = []
        for r in range(64):
            row = []
            for c in range(4):
                b = data[1084 + p * 1024 + r * 16 + c * 4 : 1088 + p * 1024 + r * 16 + c * 4]
                row.append((((b[0] & 0xF0) | (b[2] >> 4)), ((b[0] & 0x0F) << 8) | b[1], b[2] & 0x0F, b[3]))
            rows.append(row)
        patterns.append(rows)
    return samples, orders, patterns


def audible_bytes(body, loop_start, loop_length):
    """How far into a sample it is heard: up to its last byte at 1/16 of its peak (-24 dB) or above;
    None when a loop keeps it at that level for good."""
    levels = np.abs(np.frombuffer(body, dtype=np.int8).astype(np.int32))
    if len(levels) == 0:
        return 0
    floor = levels.max() / 16.0
    if loop_length > 2 and levels[loop_start : loop_start + loop_length].max(initial=0) >= floor:
        return None
    loud = np.nonzero(levels >= floor)[0]
    return int(loud[-1]) + 1 if len(loud) else 0


def walk(orders, patterns):
    """The rows of one pass in play order: (position, row, start seconds, speed, row seconds, cells)."""
    speed, tempo, t = 6, 125, 0.0
    seen = set()
    position, row = 0, 0
    out = []
    while position < len(orders) and (position, row) not in seen:
        seen.add((position, row))
        cells = patterns[orders[position]][row]
        jump = brk = None
        for _, _, eff, par in cells:
            if eff == 0xF and par:
                if par < 32:
                    speed = par
                else:
                    tempo = par
            elif eff == 0xB:
                jump = par
            elif eff == 0xD:
                brk = (par >> 4) * 10 + (par & 0xF)
        length = speed * 2.5 / tempo
        out.append((position, row, t, speed, length, cells))
        t += length
        if jump is not None or brk is not None:
            position = jump if jump is not None else position + 1
            row = brk if brk is not None and brk < 64 else 0
        else:
            row += 1
            if row == 64:
                row, position = 0, position + 1
    return out, t


def repeat_share(rows):
    """Bars of one pass that are literal copies of another bar of it (first copies counted too), all four
    channels, and the number of bars."""
    bars = {}
    for position, row, *_, cells in rows:
        bars.setdefault((position, row // BAR_ROWS), []).append(tuple(cells))
    copies = {}
    for content in bars.values():
        copies[tuple(content)] = copies.get(tuple(content), 0) + 1
    return sum(n for n in copies.values() if n > 1), len(bars)


def longest_holds(rows, samples, pass_seconds):
    """Per channel: (seconds, where) of the longest unchanged ringing note."""
    result = []
    for ch in range(4):
        best = (0.0, "")
        start = None  # when the current unchanged stretch began
        ends = None  # when the ringing sample runs out by itself (None: looped)
        where = ""
        sample_no = 0

        def close(at):
            nonlocal best, start
            if start is not None:
                stop = at if ends is None else min(at, ends)
                if stop - start > best[0]:
                    best = (stop - start, where)
            start = None

        for position, row, t, speed, length, cells in rows:
            smp, period, eff, par = cells[ch]
            if smp:
                sample_no = smp
            if period and sample_no:
                close(t)
                s = samples[sample_no - 1]
                start, where = t, f"position {position} row {row:02d}"
                ends = None if s["audible"] is None else t + s["audible"] / (PAL_CLOCK / period)
                if s["length"] <= 2:
                    start = None
            changed = (
                (eff == 0xC) or (eff == 0xA and par) or (eff in (0x5, 0x6) and par)
                or (eff == 0xE and (par >> 4) in (0xA, 0xB) and par & 0xF) or (smp and not period)
                or (eff == 0x3 and period)  # a glide to a new note
            )
            cut = (eff == 0xC and par == 0) or (eff == 0xE and (par >> 4) == 0xC and (par & 0xF) < speed)
            if cut:
                close(t + (par & 0xF) * length / speed if eff == 0xE else t)
            elif changed and start is not None and (ends is None or t < ends):
                close(t)
                start, where = t, f"position {position} row {row:02d}"
        close(pass_seconds)
        result.append(best)
    return result


def ebur128(path):
    """Integrated loudness, loudness range, true peak, and the momentary loudness every 0.1 s."""
    run = subprocess.run(
        ["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128=peak=true:framelog=info",
         "-f", "null", "-"], capture_output=True, text=True, check=True)
    momentary = []
    summary = run.stderr[run.stderr.rfind("Summary:"):]
    for found in re.finditer(r"\] t: *([0-9.]+) .*? M: *(-?[0-9.]+) ", run.stderr):
        momentary.append((float(found.group(1)), float(found.group(2))))

    def after(label):
        part = summary[summary.find(label) + len(label):].split()
        return float(part[0])

    return after("I:"), after("LRA:"), after("Peak:"), momentary


def octave_shares(mono, rate):
    """Share of the power in each octave band (centres 31.5 Hz .. 16 kHz), Welch-averaged."""
    size = 8192
    window = np.hanning(size)
    power = np.zeros(size // 2 + 1)
    for start in range(0, len(mono) - size, size // 2):
        power += np.abs(np.fft.rfft(mono[start:start + size] * window)) ** 2
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    total = power[freqs >= 22.0].sum()
    bands = []
    for centre in (31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000):
        mask = (freqs >= centre / math.sqrt(2)) & (freqs < centre * math.sqrt(2))
        bands.append((centre, power[mask].sum() / total))
    presence = power[(freqs >= 1000) & (freqs < 4000)].sum() / total
    return bands, presence


def arrangement(module):
    """The figures read from the patterns alone: printed, and their goals as (what, met) pairs."""
    samples, orders, patterns = read_mod(module)
    rows, seconds = walk(orders, patterns)
    repeats, bars = repeat_share(rows)
    holds = longest_holds(rows, samples, seconds)
    bar_seconds = BAR_ROWS * rows[0][4]
    print(f"literal repeats      {repeats:3d} of {bars} bars ({100.0 * repeats / bars:.0f} %)")
    print("longest note held unchanged, per channel:")
    for ch, (held, where) in enumerate(holds, 1):
        print(f"  channel {ch}: {held:5.2f} s{'  from ' + where if where else ''}")
    longest = max(h for h, _ in holds)
    return [
        (f"literal repeats <= {100 * GOALS['repeat_share']:.0f} % of bars", repeats <= GOALS["repeat_share"] * bars),
        (f"no note held unchanged longer than a bar ({bar_seconds:.2f} s)", longest <= bar_seconds + 1e-6),
    ]


def verdict(checks):
    print("goals:")
    for what, met in checks:
        print(f"  {'met    ' if met else 'MISSED '} {what}")
    return 0 if all(m for _, m in checks) else 1


def report(module, wav_path, skip, spectrogram, title):
    _, orders, patterns = read_mod(module)
    rows, seconds = walk(orders, patterns)
    with wave.open(wav_path) as w:
        rate = w.getframerate()
        audio = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
    take = audio[skip : skip + int(round(seconds * rate))]
    if len(take) < int(seconds * rate) - 1:
        sys.exit(f"{wav_path}: holds {len(take) / rate:.2f} s of music, one pass is {seconds:.2f} s")
    with tempfile.TemporaryDirectory() as work:
        pass_wav = f"{work}/pass.wav"
        with wave.open(pass_wav, "wb") as out:
            out.setnchannels(2)
            out.setsampwidth(2)
            out.setframerate(rate)
            out.writeframes(take.astype("<i2").tobytes())
        integrated, lra, true_peak, momentary = ebur128(pass_wav)
        if spectrogram:
            subprocess.run(["sox", pass_wav, "-n", "remix", "-", "spectrogram", "-x", "900", "-y", "257",
                            "-z", "90", "-t", f"{title}: one pass, {seconds:.2f} s",
                            "-o", spectrogram], check=True)

    clipped = int(np.count_nonzero((take >= 32767) | (take <= -32768)))
    x = take.astype(np.float64) / 32768.0
    dc = x.mean(axis=0)
    bands, presence = octave_shares(x.mean(axis=1), rate)

    print(f"module: {title}, one pass {seconds:.2f} s, {len(orders)} positions")
    print(f"integrated loudness  {integrated:6.1f} LUFS")
    print(f"loudness range       {lra:6.1f} LU")
    print(f"true peak            {true_peak:6.1f} dBTP")
    print(f"clipped samples      {clipped:6d}")
    print(f"DC offset            {dc[0]:+.5f} {dc[1]:+.5f}")
    print("loudness per position (momentary loudness, power mean):")
    line = []
    for position in range(len(orders)):
        times = [r[2] for r in rows if r[0] == position]
        if not times:
            continue
        lo, hi = min(times), max(times) + rows[0][4]
        values = [m for t, m in momentary if lo + 0.4 <= t <= hi and m > -70]
        level = 10 * math.log10(np.mean([10 ** (m / 10) for m in values])) if values else float("-inf")
        line.append(f"{position:2d}:{level:6.1f}")
    for i in range(0, len(line), 5):
        print("  " + "  ".join(line[i:i + 5]))
    print("spectrum, share of the power per octave band:")
    print("  " + "  ".join(f"{c:g} Hz {100 * s:4.1f} %" if c < 1000 else f"{c / 1000:g} kHz {100 * s:4.1f} %"
                           for c, s in bands[:5]))
    print("  " + "  ".join(f"{c / 1000:g} kHz {100 * s:4.1f} %" for c, s in bands[5:]))
    print(f"  1-4 kHz together: {100 * presence:.1f} % ({10 * math.log10(presence):.1f} dB of the whole)")
    checks = arrangement(module)
    checks += [
        (f"loudness range >= {GOALS['loudness_range_lu']:g} LU", lra >= GOALS["loudness_range_lu"]),
        ("no clipping", clipped == 0),
        (f"true peak <= {GOALS['true_peak_dbtp']:g} dBTP", true_peak <= GOALS["true_peak_dbtp"]),
        (f"integrated loudness {GOALS['integrated_low']:g} to {GOALS['integrated_high']:g} LUFS",
         GOALS["integrated_low"] <= integrated <= GOALS["integrated_high"]),
    ]
    return verdict(checks)


def main(argv):
    if len(argv) == 3 and argv[1] == "seconds":
        _, orders, patterns = read_mod(argv[2])
        print(f"{walk(orders, patterns)[1]:.3f}")
        return 0
    if len(argv) == 3 and argv[1] == "arrangement":
        return verdict(arrangement(argv[2]))
    if len(argv) in (6, 8) and argv[1] == "report" and (len(argv) == 6 or argv[6] == "--spectrogram"):
        return report(argv[2], argv[3], int(argv[4]), argv[7] if len(argv) == 8 else None, argv[5])
    print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
