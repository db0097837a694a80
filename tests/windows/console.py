"""A command on a terminal of its own, driven as a user at a console drives
it: for a Windows program under Wine, whose console on a terminal is a real
one (Wine's console host draws it there), with a console's Ctrl+C and code
page, unlike a pipe.

    console.py SCREEN COMMAND...

Each line read from stdin is typed, with Return. What the terminal shows is
played (the cursor moves and erasures that Wine's console host draws with)
and written to SCREEN as plain lines after each change, so that a test can
wait for a line there. Ends when the command does, with its exit status;
at the end of stdin the command is left to end by itself.
"""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios

CONTROL = re.compile(rb"\x1b\[([0-9;?]*)([A-Za-z@])|\x1b\][^\x07]*\x07|\x1b[()][0-9A-Za-z]|[\x00-\x1f]|[^\x00-\x1f]+")


def play(raw):
    """The lines a terminal shows after raw, from a clear screen."""
    lines = [[]]
    row = col = 0

    def put(text):
        nonlocal col
        line = lines[row]
        if len(line) < col:
            line.extend(" " * (col - len(line)))
        line[col:col + len(text)] = list(text)
        col += len(text)

    for match in CONTROL.finditer(raw):
        token = match.group(0)
        if match.group(2) is not None:
            args = [int(a) if a.isdigit() else 0 for a in match.group(1).lstrip(b"?").split(b";")]
            n = args[0] or 1
            command = match.group(2)
            if command == b"C":
                col += n
            elif command == b"D":
                col = max(0, col - n)
            elif command == b"A":
                row = max(0, row - n)
            elif command == b"B":
                row += n
            elif command in (b"H", b"f"):
                row, col = n - 1, (args[1] if len(args) > 1 and args[1] else 1) - 1
            elif command == b"K":
                while len(lines) <= row:
                    lines.append([])
                del lines[row][col:]
            elif command == b"J" and args[0] == 2:
                lines, row, col = [[]], 0, 0
            while len(lines) <= row:
                lines.append([])
        elif token == b"\r":
            col = 0
        elif token == b"\n":
            row += 1
            while len(lines) <= row:
                lines.append([])
        elif token == b"\b":
            col = max(0, col - 1)
        elif token[0] >= 0x20:
            put(token.decode("utf-8", errors="replace"))
    return ["".join(line).rstrip() for line in lines]


def main():
    screen, command = sys.argv[1], sys.argv[2:]
    pid, terminal = pty.fork()
    if pid == 0:
        # Wide enough that no line of the show's is wrapped.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        os.execvp(command[0], command)
    raw = b""
    typing = True
    while True:
        watched = [terminal] + ([sys.stdin] if typing else [])
        ready, _, _ = select.select(watched, [], [], 1.0)
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if line:
                os.write(terminal, line.rstrip("\n").encode() + b"\r")
            else:
                typing = False
        if terminal in ready:
            try:
                data = os.read(terminal, 65536)
            except OSError:  # the command has ended and the terminal with it
                data = b""
            if not data:
                break
            raw += data
            with open(screen + ".part", "w", encoding="utf-8") as out:
                out.write("\n".join(play(raw)) + "\n")
            os.replace(screen + ".part", screen)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
