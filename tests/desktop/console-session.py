#!/usr/bin/env python3
"""One session in the GUI console as a user has it, with a window manager
(openbox) when one is installed, driven with xdotool and judged by the
terminal's state and the screen's pixels:

- a runaway loop keeps the window drawn (what it printed shows while it
  runs), Ctrl+C halts it as `halt` does ("(halted)", the values stay) and
  the next command runs; SIGINT halts the next one the same way;
- Tab with several candidates lists them on a line of their own below the
  input as typed, and the input, extended by their common part, goes on
  below the list;
- the window's close button during a runaway loop ends the program with
  status 0 after saving the configuration as File > Quit does.

The screenshots (console-halted ...) stay in the build folder's
desktop-shots/ for a person to look at.

usage: console-session.py <kov> <x11-shot>"""
import os
import re
import shutil
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Display, Kov, bands, dark, poll, screenshot  # noqa: E402

STRIP = 22  # the menu strip above the content


def type_line(display, text):
    display.xdotool("type", "--delay", "10", text)
    display.xdotool("key", "Return")


class Session:
    def __init__(self, display, kov, shot):
        self.display, self.kov, self.shot = display, kov, shot
        self.win = poll('the window "Kov Console"', lambda: (display.windows("Kov Console") or [None])[0],
                        timeout=120)
        display.xdotool("windowfocus", "--sync", self.win)
        self.asked = 0

    def lines(self):
        """The terminal's lines, as the console holds them now."""
        self.asked += 1
        marker = "lines-%d" % self.asked
        type_line(self.display, 'write-stdout rejoin ["%s " mold gui-console-ctx/terminal/lines "^/"] ()' % marker)
        found = poll("the terminal's lines", lambda: re.search(marker + r" (\[.*?\])\n", self.kov.stdout(), re.S),
                     timeout=120)
        return found.group(1)

    def picture(self, name):
        return screenshot(self.display, self.shot, self.win, name)

    def text_rows(self, picture, y0, y1, x1=400):
        return bands(picture.rows_with(0, x1, y0, y1, dark))

    def lines_after(self, what, test):
        """The terminal's lines once the commands typed before have run (they
        run in order), which must pass the test."""
        lines = self.lines()
        assert test(lines), "%s: %s" % (what, lines)
        return lines


def start_computing(s, command, name):
    """Types a command that prints one line and then computes for ever, and
    waits until that line shows: the window is drawn while it computes."""
    def last_row():
        rows = s.text_rows(s.picture(name), STRIP, STRIP + 400)
        return rows[-1][1] if rows else 0
    seen = []

    def settled():
        seen.append(last_row())
        return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1] > 0
    poll("the prompt drawn", settled, timeout=60)
    type_line(s.display, command)
    # A row below the command's.
    poll("the command's output drawn while it computes", lambda: last_row() > seen[-1] + 4, timeout=120)


def runaway_loops(s):
    start_computing(s, 'print "computing" n: 0 forever [n: n + 1]', "console-computing")
    s.display.xdotool("key", "ctrl+c")
    type_line(s.display, "n > 0")
    lines = s.lines_after("the halt and the next command", lambda l: "== true" in l and l)
    assert re.search(r'"computing"\s+"\(halted\)"\s+">> n > 0"\s+"== true"', lines), lines
    s.picture("console-halted")
    # SIGINT halts a loop the same way.
    start_computing(s, 'print "again" m: 0 forever [m: m + 1]', "console-computing")
    s.kov.process.send_signal(signal.SIGINT)
    type_line(s.display, "m > 0")
    lines = s.lines_after("the halt by SIGINT", lambda l: l.count("(halted)") == 2 and l)
    assert re.search(r'"again"\s+"\(halted\)"\s+">> m > 0"\s+"== true"', lines), lines


def completion(s):
    type_line(s.display, "zqxalpha: 1 zqxalbeta: 2 zqxalgamma: 3")
    s.display.xdotool("key", "ctrl+l")
    settled_rows(s, "console-completion")
    s.display.xdotool("type", "--delay", "10", "print zqx")
    before = settled_rows(s, "console-completion")
    s.display.xdotool("key", "Tab")
    poll("the candidates listed", lambda: len(s.text_rows(s.picture("console-completion"), STRIP, STRIP + 400))
         == len(before) + 2, timeout=60)
    type_line(s.display, "gamma")
    lines = s.lines_after("the completed command", lambda l: '"3"' in l and l)
    assert re.search(r'">> print zqx"\s+"zqxalbeta   zqxalgamma  zqxalpha"\s+">> print zqxalgamma"\s+"3"', lines), \
        lines


def settled_rows(s, name):
    """The text rows of the console once two pictures running agree."""
    seen = []

    def settled():
        seen.append(s.text_rows(s.picture(name), STRIP, STRIP + 400))
        return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1]
    return poll("a settled picture", settled, timeout=60)


def close_while_computing(s):
    s.display.xdotool("key", "ctrl+l")
    start_computing(s, 'print "closing" forever [n: n + 1]', "console-closing")
    s.display.xdotool("key", "--window", s.win, "alt+F4")
    status = s.kov.wait()
    assert status == 0, "the close ends with status 0, not %d: %s" % (status, s.kov.stderr())
    cfg = os.path.join(s.kov.home, ".kov", ".Kov-Console", "console-cfg.kov")
    with open(cfg) as f:
        saved = f.read()
    assert 'print "closing" forever [n: n + 1]' in saved, saved


def window_manager(display):
    if not shutil.which("openbox"):
        return None
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=display.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    poll("the window manager", lambda: "window id" in display.run(
        "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), timeout=60)
    return manager


def main():
    desktop.need_tools()
    kov_path, shot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    display = Display()
    manager = None
    kov = None
    try:
        manager = window_manager(display)
        kov = Kov(display, kov_path)
        s = Session(display, kov, shot)
        runaway_loops(s)
        completion(s)
        if manager:
            close_while_computing(s)
        else:
            print("no window manager: the close button is not tried")
    finally:
        if kov:
            kov.stop()
        if manager:
            manager.terminate()
            manager.wait()
        display.stop()
    print("a console session on the desktop: ok")


if __name__ == "__main__":
    main()
