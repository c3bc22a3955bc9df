#!/usr/bin/env python3
"""The keyboard focus, resizing and quitting on a desktop (Xvfb, with a
small window manager when one is installed), driven with xdotool:

- a form opens with its first field focused; Tab goes to the second field,
  the button (whose focus ring shows on the screenshot), the check and the
  area, where a typed letter lands with no tab before it; Shift+Tab goes
  back; a click near the end of a field puts the caret there;
- the window manager's drag of a window's corner sends on-resizing with the
  new size already in the face, and one on-resize at the release; the size,
  a pair as the layout made it, sets another face's pair;
- in the console Ctrl+Q quits with status 0 after saving the settings, and
  the time from `quit` to the end of the process stays short.

usage: focus-resize-quit.py <kov> <x11-shot>"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Display, Kov, poll, screenshot  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "form-behaviour.kov")


def ring_blue(c):
    return c[2] > 200 and c[0] < 150 and c[1] < 190


def window_at(display, title):
    return poll('the window "%s"' % title, lambda: (display.windows(title) or [None])[0], timeout=60)


def client_origin(display, win):
    out = display.run("xwininfo", "-id", win)
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
    return x, y


def focus_and_typing(display, shot, kov):
    faces = {m.group(1): tuple(int(float(v)) for v in m.group(2, 3, 4, 5))
             for m in re.finditer(r"face (\w+) ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)", kov.stdout())}
    win = window_at(display, "Form")
    display.xdotool("windowactivate", "--sync", win, check=False)
    display.xdotool("windowfocus", "--sync", win)

    def report():
        n = kov.stdout().count("texts ")
        x, y, w, h = faces["r"]
        display.xdotool("mousemove", "--window", win, str(x + w // 2), str(y + h // 2), "click", "1")
        poll("a report", lambda: kov.stdout().count("texts ") > n, timeout=30)
        return kov.stdout().strip().splitlines()[-1]

    def ring_on(name):
        x, y, w, h = faces[name]
        p = screenshot(display, shot, win, "form-" + name)
        return sum(1 for i in range(x + 4, x + w - 4) if ring_blue(p.at(i, y + 1))) > (w - 8) // 2

    # The first field has the keys: its text, all selected, is replaced.
    display.xdotool("type", "--delay", "20", "1")
    assert report() == 'texts ["1" "two" none]', kov.stdout()
    for _ in range(2):
        display.xdotool("key", "Tab")
    poll("the button's focus ring", lambda: ring_on("b"), timeout=30)
    display.xdotool("key", "Tab")
    poll("the check's focus ring", lambda: ring_on("c") and not ring_on("b"), timeout=30)
    display.xdotool("key", "Tab")
    display.xdotool("type", "--delay", "20", "z")
    assert report() == 'texts ["1" "two" "z"]', kov.stdout()
    # Back to the second field: Tab selected its text, so typing replaces it.
    for _ in range(3):
        display.xdotool("key", "shift+Tab")
    display.xdotool("type", "--delay", "20", "2")
    assert report() == 'texts ["1" "2" "z"]', kov.stdout()
    # A click just inside the first field's right end puts the caret after
    # its text.
    x, y, w, h = faces["f1"]
    display.xdotool("mousemove", "--window", win, str(x + w - 4), str(y + h // 2), "click", "1")
    display.xdotool("type", "--delay", "20", "!")
    assert report() == 'texts ["1!" "2" "z"]', kov.stdout()


def drag_resize(display, kov):
    win = window_at(display, "Grow")
    x, y = client_origin(display, win)
    _, _, w, h = display.geometry(win)
    def resize_lines():
        return [line for line in kov.stdout().splitlines() if line.startswith("resiz")]
    before = len(resize_lines())
    # The manager's frame has a grip below the window's bottom right corner.
    display.xdotool("mousemove", str(x + w - 2), str(y + h + 3), "mousedown", "1")
    for _ in range(4):
        display.xdotool("mousemove_relative", "20", "15")
        time.sleep(0.1)
    display.xdotool("mouseup", "1")
    drag = poll("on-resize after the release", lambda: (lambda d: d if any(e.startswith("resize ") for e in d)
                                                        else None)(resize_lines()[before:]), timeout=30)
    time.sleep(0.5)
    drag = resize_lines()[before:]
    assert len(drag) >= 2 and drag[-1].startswith("resize "), drag
    assert sum(1 for e in drag if e.startswith("resize ")) == 1, drag
    sizes = [re.match(r"resiz\w+ (\(.*?\)|\S+) (\(.*?\)|\S+)$", e).groups() for e in drag]
    assert all(size == offset for size, offset in sizes), "the face holds the new size: %r" % drag
    assert sizes[-1] == sizes[-2], drag
    assert display.geometry(win)[2] > w, drag
    # The window's size, and the base's set from it, stay pairs.
    sized = [line for line in kov.stdout().splitlines() if line.startswith("sized ")]
    assert sized and all(re.match(r"sized \d+x\d+ \d+x20$", e) for e in sized), sized
    width = int(re.match(r"sized (\d+)x", sized[-1]).group(1))
    assert sized[-1].endswith(" %dx20" % (width - 20)), sized


def console_quits(display, kov_path):
    kov = Kov(display, kov_path)
    try:
        win = window_at(display, "Kov Console")
        display.xdotool("windowactivate", "--sync", win, check=False)
        display.xdotool("windowfocus", "--sync", win)
        time.sleep(0.5)
        display.xdotool("key", "ctrl+q")
        assert kov.wait(60) == 0, kov.stderr()
        cfg = os.path.join(kov.home, ".kov", ".Kov-Console", "console-cfg.kov")
        assert os.path.exists(cfg), "Ctrl+Q saves the settings"
    finally:
        kov.stop()
    kov = Kov(display, kov_path)
    try:
        win = window_at(display, "Kov Console")
        display.xdotool("windowfocus", "--sync", win)
        display.xdotool("type", "--delay", "20", "quit")
        time.sleep(0.5)
        start = time.monotonic()
        display.xdotool("key", "Return")
        assert kov.wait(60) == 0, kov.stderr()
        took = time.monotonic() - start
        # A generous bound: the end takes some milliseconds; what is
        # checked is that no pause of a second or more comes back.
        assert took < 2.0, "quit took %.2f s" % took
    finally:
        kov.stop()


def main():
    desktop.need_tools()
    kov_path, shot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    display = Display()
    manager = None
    if shutil.which("openbox"):
        manager = subprocess.Popen(["openbox", "--sm-disable"], env=display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
    kov = Kov(display, kov_path, args=[SCRIPT])
    try:
        poll("the form", lambda: "ready" in kov.stdout(), timeout=120)
        focus_and_typing(display, shot, kov)
        if manager:
            drag_resize(display, kov)
        else:
            print("no window manager: the drag of a corner is not tried")
    finally:
        kov.stop()
    try:
        console_quits(display, kov_path)
    finally:
        if manager:
            manager.terminate()
            manager.wait(timeout=30)
        display.stop()
    print("focus, resizing and quitting on the desktop: ok")


if __name__ == "__main__":
    main()
