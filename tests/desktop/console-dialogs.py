#!/usr/bin/env python3
"""The window console's font panel and settings dialog on a desktop (Xvfb,
with openbox when it is installed), driven with xdotool and judged by the
console's state and the screen's pixels:

- Options > Choose Font... opens the panel on the console's font and size
  (11: the size list's highlighted row is 11's); Bold and 18 picked make
  the console's font Bold 18, which the next start keeps;
- Options > Settings... shows a dialog whose title bar offers no maximise
  (the window manager is told neither the action nor the decoration);
  Escape closes it and the console has the keys again;
- a dark background gives the console a dark scroller.

The screenshots (console-font-panel, console-settings) stay in the build
folder's desktop-shots/ for a person to look at.

usage: console-dialogs.py <kov> <x11-shot>"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Display, Kov, bands, dark, poll, screenshot  # noqa: E402

STRIP = 22  # the menu strip above the content
# The font panel's layout (platform/appkit/panel-windows.cpp): the styles'
# list at x 268 and the sizes' list at x 396, below the size field; rows
# of 17 points from the lists' tops.
STYLE_X, SIZE_X, STYLES_TOP, SIZES_TOP = 280, 410, 34, 62
SIZES = [8, 9, 10, 11, 12, 13, 14, 16, 18, 24, 36, 48, 72]


def type_line(display, text):
    display.xdotool("type", "--delay", "10", text)
    display.xdotool("key", "Return")


def window(display, title):
    return poll('the window "%s"' % title, lambda: (display.windows(title) or [None])[0], timeout=60)


def state(display, kov, what):
    """The console's answer to `what` (a Kov expression), on stdout."""
    marker = "state-%d" % len(kov.stdout())
    type_line(display, 'write-stdout rejoin ["%s " mold %s "^/"] ()' % (marker, what))
    found = poll("the console's " + what, lambda: re.search(marker + r" (.*)\n", kov.stdout()), timeout=120)
    return found.group(1)


def options_item(display, shot, win, downs):
    """Options (the strip's second menu), then the item `downs` rows down."""
    picture = screenshot(display, shot, win, "console-strip-dialogs")
    items = desktop.columns(picture, 0, STRIP - 1)
    assert len(items) == 3, "File, Options, Help: %r" % items
    x = (items[1][0] + items[1][1]) // 2
    display.xdotool("mousemove", "--window", win, str(x), str(STRIP // 2), "click", "1")
    poll("the Options menu", lambda: display.windows("Options"), timeout=60)
    display.xdotool("key", *(["Down"] * downs), "Return")


def highlighted_size(picture):
    """The size whose row the sizes' list highlights (its light blue)."""
    rows = [y for y in range(SIZES_TOP, picture.height)
            if desktop.near(picture.at(SIZE_X + 40, y), (168, 208, 248), 40) and picture.at(SIZE_X + 40, y)[2] > 200]
    runs = bands(rows)
    if not runs:
        return None
    middle = (runs[0][0] + runs[0][1]) // 2
    return SIZES[(middle - SIZES_TOP) // 17]


def font_panel(display, shot, kov, win):
    options_item(display, shot, win, 1)
    panel = window(display, "Fonts")
    picture = poll("the panel on the console's size", lambda: (lambda p: highlighted_size(p) == 11 and p)(
        screenshot(display, shot, panel, "console-font-panel")), timeout=60)
    assert picture
    display.xdotool("mousemove", "--window", panel, str(STYLE_X), str(STYLES_TOP + 17 + 8), "click", "1")
    row = SIZES.index(18)
    display.xdotool("mousemove", "--window", panel, str(SIZE_X), str(SIZES_TOP + 17 * row + 8), "click", "1")
    poll("18 highlighted", lambda: highlighted_size(screenshot(display, shot, panel, "console-font-panel-18")) == 18,
         timeout=60)
    display.xdotool("key", "Return")
    poll("the panel to close", lambda: not display.windows("Fonts"), timeout=60)
    display.xdotool("windowfocus", "--sync", win)
    font = state(display, kov, "reduce [gui-console-ctx/console/font/size gui-console-ctx/console/font/style]")
    assert font == "[18 bold]", font


def settings(display, shot, kov, win):
    options_item(display, shot, win, 2)
    dialog = window(display, "Settings")

    def painted():
        p = screenshot(display, shot, dialog, "console-settings")
        return p if len(bands(p.rows_with(0, p.width, 0, p.height, dark))) >= 6 else None
    poll("the dialog painted", painted, timeout=60)
    actions = display.run("xprop", "-id", dialog, "_NET_WM_ALLOWED_ACTIONS", check=False)
    assert "MAXIMIZE" not in actions, actions
    hints = display.run("xprop", "-id", dialog, "_MOTIF_WM_HINTS", check=False)
    found = re.search(r"= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)", hints)
    assert found, hints
    flags, functions, decorations = (int(v, 16) for v in found.groups())
    # The decorations and functions asked for, neither with maximise (16
    # among the functions, 64 among the decorations).
    assert flags & 3 == 3 and not functions & 16 and not decorations & 64, hints
    display.xdotool("key", "Escape")
    poll("Escape to close the dialog", lambda: not display.windows("Settings"), timeout=60)
    display.xdotool("windowfocus", "--sync", win)
    assert state(display, kov, "1 + 1") == "2"


def dark_theme(display, shot, kov, win):
    """A dark background: the scroller's track goes dark with it."""
    def track(name):
        p = screenshot(display, shot, win, name)
        return p.at(p.width - 8, p.height - 40)
    light = track("console-light")
    assert min(light) > 200, light
    type_line(display, "gui-console-ctx/set-background 0.43.54")
    poll("the dark scroller", lambda: max(track("console-dark")) < 80, timeout=60)


def main():
    desktop.need_tools()
    kov_path, shot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    display = Display()
    manager = None
    kov = None
    try:
        manager = desktop.window_manager(display)
        kov = Kov(display, kov_path)
        win = window(display, "Kov Console")
        display.xdotool("windowfocus", "--sync", win)
        font_panel(display, shot, kov, win)
        settings(display, shot, kov, win)
        dark_theme(display, shot, kov, win)
        type_line(display, "quit")
        assert kov.wait() == 0, kov.stderr()
        home = kov.home
        kov.stop()
        kov = None
        # The next start keeps the font chosen.
        kov = Kov(display, kov_path, home=home)
        win = window(display, "Kov Console")
        display.xdotool("windowfocus", "--sync", win)
        font = state(display, kov, "reduce [gui-console-ctx/console/font/size gui-console-ctx/console/font/style]")
        assert font == "[18 bold]", font
        type_line(display, "quit")
        assert kov.wait() == 0, kov.stderr()
    finally:
        if kov:
            kov.stop()
        if manager:
            manager.terminate()
            manager.wait()
        display.stop()
    print("the console's font panel and settings dialog on the desktop: ok")


if __name__ == "__main__":
    main()
