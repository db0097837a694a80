#!/usr/bin/python3
"""The parts of bench/sound-outputs.sh written in Python (Debian's python3).

  sound_outputs.py record RAW TIMES
      Records the null sink's monitor (parec, 44100 Hz 16-bit stereo, 10 ms
      fragments) into RAW and notes when each piece came: one
      "CLOCK_MONOTONIC-ns total-bytes" line per read in TIMES. Ends on
      SIGTERM or SIGINT, with everything read so far written.

  sound_outputs.py analyse CAPTURE.wav RAW TIMES MIXLOG PRESENTS FROM_NS TO_NS
      Compares the recording with the capture of the same show and prints
      one line of "key value" pairs: whether the sink received exactly the
      mix (frames compared, frames that differ, where the first differs), and
      how far ahead of the sink the music was queued (the frames mixed by each
      update, MIXLOG, less the frames the sink had rendered by then, RAW and
      TIMES), between FROM_NS and TO_NS.
"""
import os
import signal
import subprocess
import sys
import time
import wave

RATE = 44100
FRAME = 4  # 16-bit stereo
TITLE_FRAMES = 401


def record(raw_path, times_path):
    parec = subprocess.Popen(
        ["parec", "--raw", "--latency-msec=10", "--device=nullsink.monitor", "--format=s16le", "--rate=44100",
         "--channels=2"], stdout=subprocess.PIPE)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    total = 0
    notes = []
    with open(raw_path, "wb") as raw:
        fd = parec.stdout.fileno()
        while not stop:
            try:
                piece = os.read(fd, 65536)
            except InterruptedError:
                continue
            if not piece:
                break
            now = time.monotonic_ns()
            raw.write(piece)
            total += len(piece)
            notes.append((now, total))
    parec.terminate()
    parec.wait()
    with open(times_path, "w") as out:
        for ns, t in notes:
            out.write(f"{ns} {t}\n")


def read_pairs(path):
    with open(path) as f:
        return [tuple(int(x) for x in line.split()[:2]) for line in f if line.strip()]


def first_nonzero_frame(data, start=0):
    zero = bytes(4096)
    pos = start * FRAME
    while pos < len(data):
        chunk = data[pos:pos + 4096]
        if chunk != zero[:len(chunk)]:
            for k in range(0, len(chunk), FRAME):
                if chunk[k:k + FRAME] != b"\0\0\0\0":
                    return (pos + k) // FRAME
        pos += 4096
    return None


def last_nonzero_frame(data):
    end = len(data) - len(data) % FRAME
    while end > 0:
        if data[end - FRAME:end] != b"\0\0\0\0":
            return end // FRAME - 1
        end -= FRAME
    return None


def count_differences(a, b):
    """Frames that differ between two equal-length byte strings, and the first."""
    differ = 0
    first = None
    step = 1 << 16
    for pos in range(0, len(a), step):
        x = a[pos:pos + step]
        y = b[pos:pos + step]
        if x == y:
            continue
        for k in range(0, len(x), FRAME):
            if x[k:k + FRAME] != y[k:k + FRAME]:
                differ += 1
                if first is None:
                    first = (pos + k) // FRAME
    return differ, first


def percentile(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(len(s) * p))]


def analyse(capture_path, raw_path, times_path, mix_path, presents_path, from_ns, to_ns):
    with wave.open(capture_path) as w:
        capture = w.readframes(w.getnframes())
    with open(raw_path, "rb") as f:
        recording = f.read()
    music_start = TITLE_FRAMES * 3168144 // 5035  # the capture's first frame of music
    c_on = first_nonzero_frame(capture, music_start)
    r_on = first_nonzero_frame(recording)
    r_end = last_nonzero_frame(recording)
    out = {}
    # Where the recording stands in the capture: a stretch half a second
    # into the recorded music, found in the capture (a stream that lost its
    # first frames is still placed right, and they count as differences).
    offset = None
    if c_on is not None and r_on is not None:
        probe = recording[(r_on + RATE // 2) * FRAME:(r_on + RATE // 2 + 2000) * FRAME]
        at = capture.find(probe, music_start * FRAME) if len(probe) == 2000 * FRAME else -1
        while at >= 0 and at % FRAME:
            at = capture.find(probe, at + 1)
        if at >= 0:
            offset = at // FRAME - (r_on + RATE // 2)
    if offset is None:
        print("exact 0 compared_s 0 differ 0 first_differ_s none latency_median_ms nan latency_p99_ms nan "
              "latency_max_ms nan frames 0")
        return
    # The music from its first frame in the capture to the last the sink
    # played before the stop, against the same frames of the recording.
    begin = max(c_on, offset)
    end = min(r_end + 1 + offset, len(capture) // FRAME)
    length = max(0, end - begin)
    differ, first = count_differences(recording[(begin - offset) * FRAME:(end - offset) * FRAME],
                                      capture[begin * FRAME:end * FRAME])
    differ += begin - c_on  # frames of music before the recording began
    if begin > c_on:
        first = 0
    out["compared_s"] = f"{(end - c_on) / RATE:.1f}"
    out["differ"] = str(differ)
    out["first_differ_s"] = "none" if first is None else f"{(first + begin - c_on) / RATE:.3f}"
    out["exact"] = "1" if differ == 0 and length > 0 else "0"
    # The same past the stream's first tenth of a second, where a server
    # that starts a stream late (an underrun's end) may have let the
    # monitor skip frames: what differs there is a gap or a changed sample.
    skip = max(0, c_on + RATE // 10 - begin)
    later, first_later = count_differences(recording[(begin - offset + skip) * FRAME:(end - offset) * FRAME],
                                           capture[(begin + skip) * FRAME:end * FRAME])
    out["differ_after_start"] = str(later)
    out["first_differ_after_start_s"] = ("none" if first_later is None else
                                         f"{(first_later + begin + skip - c_on) / RATE:.3f}")
    # Recording frame k holds music frame k + offset - music_start.
    shift = offset - music_start
    times = read_pairs(times_path)
    mixes = read_pairs(mix_path)
    ahead = []
    j = 0
    rendered = None
    for ns, total in mixes:
        while j < len(times) and times[j][0] <= ns:
            rendered = times[j][1] // FRAME + shift
            j += 1
        if rendered is None or ns < from_ns or ns > to_ns:
            continue
        ahead.append((total // FRAME - rendered) * 1000.0 / RATE)
    if ahead:
        out["latency_median_ms"] = f"{percentile(ahead, 0.5):.1f}"
        out["latency_p99_ms"] = f"{percentile(ahead, 0.99):.1f}"
        out["latency_max_ms"] = f"{max(ahead):.1f}"
    else:
        out["latency_median_ms"] = out["latency_p99_ms"] = out["latency_max_ms"] = "nan"
    presents = [int(line.split()[0]) for line in open(presents_path) if line.strip()]
    out["frames"] = str(sum(1 for p in presents if from_ns <= p <= to_ns))
    print(" ".join(f"{k} {v}" for k, v in out.items()))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 9 and sys.argv[1] == "analyse":
        analyse(*sys.argv[2:7], int(sys.argv[7]), int(sys.argv[8]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
