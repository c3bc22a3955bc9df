#!/usr/bin/env python3
"""The console on a pseudo-terminal: result width, echo, hidden input
(also when SIGINT ends the read) and a window resize.

Usage: pty-test.py <kov>"""
import fcntl
import os
import pty
import signal
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_console import PtyConsole  # noqa: E402

KOV = sys.argv[1]
failures = []


def set_size(fd, cols, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class Console(PtyConsole):
    def __init__(self, cols, rows):
        pid, fd = pty.fork()
        if pid == 0:
            set_size(0, cols, rows)
            os.execv(KOV, [KOV])
        self.pid, self.fd, self.seen = pid, fd, b""

    def send(self, text):
        os.write(self.fd, text.encode())

    def echo_on(self):
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def echo_turns_off(self, timeout=10):
        # The prompt is written before echo goes off: wait for the change.
        end = time.time() + timeout
        while self.echo_on() and time.time() < end:
            time.sleep(0.02)
        return not self.echo_on()

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def check(name, ok, detail=""):
    if not ok:
        failures.append("%s %s" % (name, detail))


def read_hidden_prompt(console):
    # The typed command itself contains "pw: ": wait for its line to end
    # first, so that the line editor has given the terminal back.
    console.read_until(b'ask/hide "pw: "')
    console.read_until(b"\r\n")
    console.read_until(b"pw: ")


def result_line(text):
    for line in text.decode(errors="replace").split("\r\n"):
        if line.startswith("== "):
            return line
    return None


# Width 100: a long result is cut to 99 characters with the prefix; typed
# lines are echoed by the terminal.
c = Console(100, 30)
c.prompt()
c.send('append/dup copy "" "x" 500\n')
out = c.prompt()
check("echo", out.startswith(b'append/dup copy "" "x" 500\r\n'), repr(out[:60]))
line = result_line(out)
check("width 100", line is not None and len(line) == 99 and line.endswith("..."), repr(line))

# After a resize and SIGWINCH the next result is cut at the new width.
set_size(c.fd, 60, 20)
os.kill(c.pid, signal.SIGWINCH)
c.send("1\n")
c.read_until(b"== 1")
c.prompt()
c.send('append/dup copy "" "x" 500\n')
line = result_line(c.prompt())
check("resized to 60", line is not None and len(line) == 59, repr(line))

# ask/hide: the typed text is not echoed, and echo is back afterwards.
c.send('ask/hide "pw: "\n')
read_hidden_prompt(c)
check("echo off while hidden", c.echo_turns_off())
c.send("secret\n")
out = c.prompt()
check("hidden text not shown", b"secret" not in out.split(b'== ')[0], repr(out))
check("hidden answer", b'== "secret"' in out, repr(out))
# Typed text shows again (the line editor echoes it itself).
c.send("123\n")
out = c.read_until(b"== 123")
check("echo back", out.startswith(b"123"), repr(out))
c.send("quit\n")
c.close()

# SIGINT during a hidden read ends the process and leaves echo on.
c = Console(80, 24)
c.prompt()
c.send('ask/hide "pw: "\n')
read_hidden_prompt(c)
check("echo off before SIGINT", c.echo_turns_off())
os.kill(c.pid, signal.SIGINT)
_, status = os.waitpid(c.pid, 0)
check("ended by SIGINT", os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT, str(status))
check("echo back after SIGINT", c.echo_on())
os.close(c.fd)

# The console's loop, its error report and quit keep working after typed
# commands set the global words they use to other values.
c = Console(80, 24)
c.prompt()
seen = b""
for line in ("all: 42", "either: 42", "print: 42", "form: 42", "mold: 42", "ask: 42", "1 / 0", "1 + 2"):
    c.send(line + "\n")
    seen += c.prompt()
check("redefined words: the error shown", b"*** Math Error: attempt to divide by zero" in seen, repr(seen[-300:]))
check("redefined words: a result shown", b"== 3" in seen, repr(seen[-300:]))
c.send("quit\n")
_, status = os.waitpid(c.pid, 0)
check("redefined words: quit", os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0, str(status))
os.close(c.fd)

if failures:
    print("\n".join(failures))
    sys.exit(1)
