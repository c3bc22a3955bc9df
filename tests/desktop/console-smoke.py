#!/usr/bin/env python3
"""The GUI console on a desktop: `kov` with no arguments on a display of its
own (Xvfb), driven as a user drives it.

- the window "Kov Console" shows: its background inside, text in its first
  rows (pixel probes with a tolerance);
- a drag over the first two lines selects them and Ctrl+C copies them to
  the desktop's clipboard;
- typed `1 + 2` and Return give "== 3" in the terminal's lines;
- text another program put on the clipboard is pasted with Ctrl+V, and
  stays there after a Ctrl+C with nothing selected; `write-clipboard` puts
  text there for other programs;
- the wheel over a buffer of several pages scrolls it;
- File > Quit, clicked in the menu strip, saves the configuration and ends
  with status 0; the next start takes the saved position and size;
- the display ending (the X server stops) closes the console as its close
  button would: the configuration is saved and the status is 0.

usage: console-smoke.py <kov> <x11-shot>"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Display, Kov, bands, columns, dark, near, poll, screenshot  # noqa: E402

BACKGROUND = (252, 252, 252)  # the default configuration's
STRIP = 22                    # the menu strip above the content


def type_line(display, text):
    display.xdotool("type", "--delay", "15", text)
    display.xdotool("key", "Return")


def lines_written(kov, marker):
    """The terminal's lines, from the last `write-stdout` of them once it
    holds the marker."""
    out = kov.stdout()
    start = out.rfind("[")
    return out[start:] if start >= 0 and marker in out[start:] else None


def write_lines(display, kov, marker):
    type_line(display, "write-stdout mold copy gui-console-ctx/terminal/lines")
    return poll("the terminal's lines on stdout", lambda: lines_written(kov, marker), timeout=120)


def console_window(display):
    return poll('the window "Kov Console"', lambda: (display.windows("Kov Console") or [None])[0], timeout=120)


def config_file(kov):
    return os.path.join(kov.home, ".kov", ".Kov-Console", "console-cfg.kov")


def text_bands(picture, x0, x1, y0, y1):
    return bands(picture.rows_with(x0, x1, y0, y1, dark))


def different_pixels(a, b, y0, y1):
    return sum(1 for y in range(y0, y1) for x in range(a.width) if a.at(x, y) != b.at(x, y))


def first_run(display, kov_path, shot):
    kov = Kov(display, kov_path)
    owners = []
    try:
        win = console_window(display)
        x, y, w, h = display.geometry(win)
        assert (w, h) == (640, 480 + STRIP), "the default window is 640x480 below its strip: %r" % ((w, h),)
        display.xdotool("mousemove", "--window", win, "320", "300")
        display.xdotool("windowfocus", "--sync", win)

        # The picture: the background inside, text in the first rows.
        def painted():
            p = screenshot(display, shot, win, "console-start")
            return p if len(text_bands(p, 0, 400, STRIP, STRIP + 60)) >= 2 else None
        picture = poll("the console's first lines painted", painted, timeout=120)
        assert near(picture.at(500, 400), BACKGROUND), picture.at(500, 400)
        assert near(picture.at(40, STRIP + 300), BACKGROUND), picture.at(40, STRIP + 300)
        assert picture.count(0, STRIP, 300, STRIP + 40, dark) > 40, "no text in the first rows"
        first, second = text_bands(picture, 0, 400, STRIP, STRIP + 60)[:2]

        # A drag over the first two lines, then Ctrl+C.
        y_first, y_second = (first[0] + first[1]) // 2, (second[0] + second[1]) // 2
        display.xdotool("mousemove", "--window", win, "1", str(y_first), "mousedown", "1")
        for step in range(1, 6):
            display.xdotool("mousemove", "--window", win, str(40 * step), str(y_second))
        display.xdotool("mouseup", "1")
        display.xdotool("key", "ctrl+c")
        copied = poll("the selection on the clipboard", lambda: "Kov" in display.clipboard() and
                      "HELP" in display.clipboard() and display.clipboard(), timeout=60)
        assert "\n" in copied, repr(copied)

        # Typing.
        type_line(display, "1 + 2")
        lines = write_lines(display, kov, "== 3")
        assert re.search(r'">> 1 \+ 2"\s+"== 3"', lines), lines

        # Pasting what another program holds, and giving it text.
        owners.append(display.offer_clipboard("print 40 + 2"))
        display.xdotool("key", "ctrl+v")
        display.xdotool("key", "Return")
        lines = write_lines(display, kov, '"42"')
        assert re.search(r'">> print 40 \+ 2"\s+"42"', lines), lines
        # Ctrl+C with nothing selected, over a half-typed line, leaves the
        # other program's text on the clipboard; the command typed after it
        # has run once the console has had the key.
        display.xdotool("type", "--delay", "15", "1 +")
        display.xdotool("key", "ctrl+c")
        type_line(display, ' 1 write-stdout "after-copy^/"')
        poll("the command after Ctrl+C", lambda: "after-copy" in kov.stdout(), timeout=60)
        assert display.clipboard() == "print 40 + 2", repr(display.clipboard())
        type_line(display, 'write-clipboard "kov"')
        poll("kov's text on the clipboard", lambda: display.clipboard() == "kov", timeout=60)

        # The wheel over several pages.
        type_line(display, 'repeat i 60 [print ["line" i]] write-stdout "printed^/"')
        poll("the lines printed", lambda: "printed" in kov.stdout(), timeout=120)
        # Settled: the same picture twice running, so that the lines still
        # to be painted are not taken for the wheel's scrolling.
        pictures = []

        def settled():
            pictures.append(screenshot(display, shot, win, "console-printed"))
            return len(pictures) > 1 and different_pixels(pictures[-2], pictures[-1], STRIP, STRIP + 400) == 0
        poll("a settled picture", settled, timeout=60)
        before = pictures[-1]
        display.xdotool("mousemove", "--window", win, "320", "240")
        for _ in range(6):
            display.xdotool("click", "4")
        poll("the wheel to scroll the buffer", lambda: different_pixels(
            before, screenshot(display, shot, win, "console-scrolled"), STRIP, STRIP + 400) > 2000, timeout=60)

        # The window moved and resized by the desktop, then File > Quit.
        display.xdotool("windowmove", win, "300", "150")
        display.xdotool("windowsize", win, "700", "500")
        poll("the new geometry", lambda: display.geometry(win) == (300, 150, 700, 500), timeout=20)
        picture = screenshot(display, shot, win, "console-strip")
        # The items lie at the strip's left (the strip's part past the old
        # width may still wait for its paint).
        items = columns(picture, 0, STRIP - 1, x1=400)
        assert len(items) == 3, "the strip shows File, Options and Help: %r" % items
        file_x = (items[0][0] + items[0][1]) // 2
        display.xdotool("mousemove", "--window", win, str(file_x), str(STRIP // 2), "click", "1")

        # The menu is a window of its own, read once it shows and is painted:
        # the console's lines lie where it opens, so the console's picture
        # alone cannot tell an open menu from a slow one still to come.
        def file_menu():
            for menu in display.windows("File"):
                p = screenshot(display, shot, menu, "console-file-menu")
                # Inside its border: "Run...", a separator, "Quit  Ctrl+Q".
                rows = text_bands(p, 4, p.width - 4, 2, p.height - 2)
                if len(rows) >= 2:
                    return menu, rows
            return None
        menu, rows = poll("the File menu open", file_menu, timeout=60)
        quit_y = (rows[-1][0] + rows[-1][1]) // 2
        display.xdotool("mousemove", "--window", menu, "20", str(quit_y), "click", "1")
        status = kov.wait()
        assert status == 0, "File > Quit ends with status 0, not %d: %s" % (status, kov.stderr())
        with open(config_file(kov)) as f:
            saved = f.read()
        assert "win-size: 700x478" in saved, saved
        return kov.home
    finally:
        for owner in owners:
            if owner.poll() is None:
                owner.kill()
                owner.wait()
        kov.stop()


def second_run(display, kov_path, home):
    kov = Kov(display, kov_path, home=home)
    try:
        win = console_window(display)
        x, y, w, h = display.geometry(win)
        assert (x, w, h) == (300, 700, 500), (x, y, w, h)
        # The saved offset is the frame's top (the framework's title bar
        # above the content), where the next start puts the content.
        assert 150 - STRIP - 2 <= y <= 150, y
        type_line(display, "quit")
        assert kov.wait() == 0
    finally:
        kov.stop()


def display_ends(kov_path, shot):
    display = Display()
    kov = Kov(display, kov_path)
    try:
        win = console_window(display)
        poll("the console painted", lambda: len(text_bands(screenshot(display, shot, win, "console-loss"),
                                                           0, 400, STRIP, STRIP + 60)) >= 2, timeout=120)
        display.stop()
        status = kov.wait()
        assert status == 0, "the display's end closes the console with status 0, not %d: %s" % (status, kov.stderr())
        assert os.path.exists(config_file(kov)), "the configuration is saved"
    finally:
        kov.stop()
        display.stop()


def main():
    desktop.need_tools()
    kov_path, shot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    display = Display()
    try:
        home = first_run(display, kov_path, shot)
        second_run(display, kov_path, home)
    finally:
        display.stop()
    display_ends(kov_path, shot)
    print("console on the desktop: ok")


if __name__ == "__main__":
    main()
