#!/usr/bin/env python3
"""A script's window on a desktop (Xvfb): a layout of one face of every
type, used as a user uses it. A click on a button runs its actor; typed
text reaches a field's `text` and Return its `on-enter`; a click toggles a
check; a drag moves a slider's `data`; the Quit button ends the program
with status 0. A click on the upper of two buttons in a group box runs
that one's actor. The script writes what it checks on stdout.

Every control is painted: its area holds more than the window's ground.

usage: script-window.py <kov> <x11-shot>"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Display, Kov, near, poll, screenshot  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "script-window.kov")


def main():
    desktop.need_tools()
    kov_path, shot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    display = Display()
    kov = Kov(display, kov_path, args=[SCRIPT])
    try:
        poll("the script's window", lambda: "ready" in kov.stdout(), timeout=120)
        win = poll('the window "Every face"', lambda: (display.windows("Every face") or [None])[0], timeout=60)
        faces = {m.group(1): tuple(int(float(v)) for v in m.group(2, 3, 4, 5))
                 for m in re.finditer(r"face (\w+) ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)", kov.stdout())}
        display.xdotool("windowfocus", "--sync", win)
        ground = (236, 236, 236)

        def painted():
            p = screenshot(display, shot, win, "script-window")
            drawn = {name: p.count(x, y, x + w, y + h, lambda c: not near(c, ground, 6))
                     for name, (x, y, w, h) in faces.items()}
            return drawn if all(n > 20 for n in drawn.values()) else None
        poll("every control painted", painted, timeout=60)

        def centre(name, fraction=0.5):
            x, y, w, h = faces[name]
            return str(x + int(w * fraction)), str(y + h // 2)

        def seen(text):
            return poll(repr(text), lambda: text in kov.stdout(), timeout=60)

        display.xdotool("mousemove", "--window", win, *centre("button"), "click", "1")
        seen("button pressed")
        display.xdotool("mousemove", "--window", win, *centre("top"), "click", "1")
        seen("top pressed")
        assert "low pressed" not in kov.stdout(), kov.stdout()
        display.xdotool("mousemove", "--window", win, *centre("field"), "click", "1")
        display.xdotool("type", "--delay", "15", "hello")
        display.xdotool("key", "Return")
        seen("entered hello")
        display.xdotool("mousemove", "--window", win, *centre("check", 0.15), "click", "1")
        seen("check true")
        display.xdotool("mousemove", "--window", win, *centre("slider", 0.1), "mousedown", "1")
        for fraction in (0.3, 0.6, 0.9):
            display.xdotool("mousemove", "--window", win, *centre("slider", fraction))
        display.xdotool("mouseup", "1")

        def slider_at_the_right():
            # The slider's own lines: its "face slider" line holds its offset.
            values = [float(v.rstrip("%")) for v in re.findall(r"^slider ([\d.]+%?)", kov.stdout(), re.M)]
            return values and max(values) > 60 and values
        values = poll("the slider dragged to the right", slider_at_the_right, timeout=60)
        assert min(values) < 30, values
        display.xdotool("mousemove", "--window", win, *centre("quit"), "click", "1")
        status = kov.wait()
        assert status == 0, "the Quit button ends with status 0, not %d: %s" % (status, kov.stderr())
        print("a script's window on the desktop: ok")
    finally:
        kov.stop()
        display.stop()


if __name__ == "__main__":
    main()
