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
- with 10,000 lines (not in the checking build, whose collector would
  take minutes over them) the scroller's knob still shows, at the bottom, and
  Page Up after the wheel moves a page from where the wheel left the view
  (Page Down comes back there);
- the window's close button during a runaway loop ends the program with
  status 0 after saving the configuration as File > Quit does.

The screenshots (console-halted ...) stay in the build folder's
desktop-shots/ for a person to look at.

usage: console-session.py <kov> <x11-shot>"""
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Display, Kov, bands, dark, poll, screenshot  # noqa: E402

STRIP = 22  # the menu strip above the content
SLOW = os.environ.get("KOV_DESKTOP_SLOW") == "1"  # the checking build
SETTLE = 1.5 if SLOW else 0.3  # seconds a settled picture stays the same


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


def start_computing(s, command, marker, name):
    """On a cleared screen, types a command (of one row) that prints one line
    (and writes the marker on stdout) and then computes for ever, and waits
    until that line shows below the command: the window is drawn while it
    computes."""
    s.display.xdotool("key", "ctrl+l")
    type_line(s.display, command)
    poll("the command to run", lambda: s.kov.stdout().count(marker) == 1, timeout=120)
    poll("the command's output drawn while it computes",
         lambda: len(s.text_rows(s.picture(name), STRIP, STRIP + 400)) == 2, timeout=120)


def runaway_loops(s):
    start_computing(s, 'n: 0 forever [n: n + 1 if n = 99 [print "on" write-stdout "busy-1^/"]]', "busy-1",
                    "console-computing")
    s.display.xdotool("key", "ctrl+c")
    type_line(s.display, "n > 0")
    lines = s.lines_after("the halt and the next command", lambda l: "== true" in l)
    assert re.search(r'"on"\s+"\(halted\)"\s+">> n > 0"\s+"== true"', lines), lines
    s.picture("console-halted")
    # SIGINT halts a loop the same way.
    start_computing(s, 'm: 0 forever [m: m + 1 if m = 99 [print "on" write-stdout "busy-2^/"]]', "busy-2",
                    "console-computing")
    s.kov.process.send_signal(signal.SIGINT)
    type_line(s.display, "m > 0")
    lines = s.lines_after("the halt by SIGINT", lambda l: "(halted)" in l)
    assert re.search(r'"on"\s+"\(halted\)"\s+">> m > 0"\s+"== true"', lines), lines


def completion(s):
    type_line(s.display, "zqxalpha: 1 zqxalbeta: 2 zqxalgamma: 3")
    s.display.xdotool("key", "ctrl+l")
    s.display.xdotool("type", "--delay", "10", "print zqx")

    def rows():
        return len(s.text_rows(s.picture("console-completion"), STRIP, STRIP + 400))
    # The screen cleared: the input alone.
    poll("the input alone", lambda: rows() == 1, timeout=60)
    s.display.xdotool("key", "Tab")
    poll("the candidates listed", lambda: rows() == 3, timeout=60)
    type_line(s.display, "gamma")
    lines = s.lines_after("the completed command", lambda l: '"3"' in l)
    assert re.search(r'">> print zqx"\s+"zqxalbeta   zqxalgamma  zqxalpha"\s+">> print zqxalgamma"\s+"3"', lines), \
        lines


KNOB = (163, 163, 163)


def knob_rows(picture):
    """The rows of the knob in the middle of the scroller's column."""
    x = picture.width - 8
    return [y for y in range(STRIP, picture.height) if desktop.near(picture.at(x, y), KNOB, 12)]


def settled_picture(s, name):
    """The console's picture once it stayed the same for SETTLE seconds."""
    seen = []

    def settled():
        p = s.picture(name)
        if not seen or not p.same_region(seen[-1][1], 0, STRIP, p.width, p.height):
            seen.append((time.monotonic(), p))
        return time.monotonic() - seen[-1][0] >= SETTLE and p
    return poll("a settled picture", settled, timeout=120)


def many_lines(s):
    count = 10000
    type_line(s.display, 'repeat i %d [print i] write-stdout "printed^/"' % count)
    poll("the lines printed", lambda: "printed" in s.kov.stdout(), timeout=300)
    end = poll("the knob of %d lines at the bottom" % count, lambda: (lambda p: len(knob_rows(p)) >= 14 and
                max(knob_rows(p)) > p.height - 30 and p)(settled_picture(s, "console-%d-lines" % count)), timeout=120)
    s.display.xdotool("mousemove", "--window", s.win, "300", "200")
    s.display.xdotool("click", "4")
    wheeled = poll("the wheel to scroll", lambda: (lambda p: not p.same_region(end, 0, STRIP, 300, p.height) and p)(
        settled_picture(s, "console-wheeled")), timeout=60)
    s.display.xdotool("key", "Prior")
    paged = poll("Page Up to scroll", lambda: (lambda p: not p.same_region(wheeled, 0, STRIP, 300, p.height) and p)(
        settled_picture(s, "console-paged")), timeout=60)
    assert not paged.same_region(end, 0, STRIP, 300, paged.height), "Page Up went back to the end first"
    s.display.xdotool("key", "Next")
    poll("Page Down back where the wheel left the view", lambda: settled_picture(s, "console-paged").same_region(
        wheeled, 0, STRIP, 300, wheeled.height), timeout=60)
    s.display.xdotool("key", "ctrl+l")


def close_while_computing(s):
    start_computing(s, 'print "closing" write-stdout "busy-3^/" forever [n: n + 1]', "busy-3", "console-closing")
    # The console may close on the key's press, so that its release finds
    # the window gone: what counts is how kov ends.
    s.display.xdotool("key", "--window", s.win, "alt+F4", check=False)
    status = s.kov.wait()
    assert status == 0, "the close ends with status 0, not %d: %s" % (status, s.kov.stderr())
    cfg = os.path.join(s.kov.home, ".kov", ".Kov-Console", "console-cfg.kov")
    with open(cfg) as f:
        saved = f.read()
    assert 'print "closing" write-stdout' in saved, saved


def main():
    desktop.need_tools()
    kov_path, shot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    display = Display()
    manager = None
    kov = None
    try:
        manager = desktop.window_manager(display)
        kov = Kov(display, kov_path)
        s = Session(display, kov, shot)
        runaway_loops(s)
        completion(s)
        if SLOW:
            print("the checking build: the buffer of 10,000 lines is the release build's")
        else:
            many_lines(s)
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
