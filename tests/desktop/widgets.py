#!/usr/bin/env python3
"""Drop-lists, drop-downs, a tab panel and the open panel on a desktop
(Xvfb), used as a user uses them (the script writes what it sees on
stdout):

- a drop-list's menu is a window of its own that reaches past its 48-point
  window, shows every item once and none greyed; an item is chosen by a
  click, by press, drag and release, by Up and Return and by typing the
  start of its label, and each choice reaches `on-change`; Down goes on
  from the item the pointer lit;
- a click on a drop-down's text gives it the keys; its menu chooses too;
- the tab panel's second tab is clicked where the first page's field would
  cover it if the pages lay over the tabs;
- the open panel shows as a window, takes a typed name and Return, and
  answers none for Escape.

- the folder panel answers its folder for Return, and the font panel (the
  fixed-width families only, as the call asks) the size typed.

Screenshots (kept in KOV_DESKTOP_SHOTS for a person to look at): the tab
panel, the open drop-list, the open panel and the font panel.

usage: widgets.py <kov> <x11-shot>"""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop  # noqa: E402
from desktop import Display, Kov, columns, dark, near, poll, screenshot  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "widgets.kov")
ROW = 20  # a menu row's height, below 4 points of margin


def main():
    desktop.need_tools()
    kov_path, shot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = tempfile.mkdtemp(prefix="kov-desktop-files-")
    for name in ("a.kov", "b.txt"):
        with open(os.path.join(folder, name), "w") as f:
            f.write("x")
    display = Display()
    kov = Kov(display, kov_path, args=[SCRIPT, folder + "/"])
    try:
        poll("the script's windows", lambda: "ready" in kov.stdout(), timeout=120)
        faces = {m.group(1): tuple(int(float(v)) for v in m.group(2, 3, 4, 5))
                 for m in re.finditer(r"face (\w+) ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)", kov.stdout())}
        choices = poll('the window "Choices"', lambda: (display.windows("Choices") or [None])[0], timeout=60)
        tabs = poll('the window "Tabs"', lambda: (display.windows("Tabs") or [None])[0], timeout=60)

        def focused(window, what):
            """Waits until the window has the keys (the program gives them)."""
            poll(what + " to have the keys",
                 lambda: display.xdotool("getwindowfocus", check=False).strip() == window, timeout=60)

        def seen(text, since=0):
            return poll(repr(text), lambda: text in kov.stdout()[since:], timeout=60)

        def centre(name, fx=0.5, fy=0.5):
            x, y, w, h = faces[name]
            return str(x + int(w * fx)), str(y + int(h * fy))

        # ---- the tab panel ----
        display.xdotool("windowfocus", "--sync", tabs)
        tx, ty, tw, th = faces["tp"]

        def labels():
            p = screenshot(display, shot, tabs, "tab-panel")
            runs = columns(p, ty + 2, ty + 24, gap=10, x0=tx, x1=tx + tw)
            return (p, runs) if len(runs) == 2 else None
        picture, runs = poll("the two tabs' labels", labels, timeout=60)
        # Whole labels in the system font: "General" is some 50 points wide.
        assert runs[0][1] - runs[0][0] > 40, runs
        # The first page's field lies below the tabs: its white paper starts
        # under the labels.
        field_rows = [y for y in range(ty, ty + th) if near(picture.at(tx + 30, y), (255, 255, 255), 4)]
        assert field_rows and field_rows[0] > ty + 20, field_rows[:3]
        second = (runs[1][0] + runs[1][1]) // 2
        display.xdotool("mousemove", "--window", tabs, str(second), str(ty + 12), "click", "1")
        seen("tab 2")

        # ---- the drop-list ----
        display.xdotool("windowfocus", "--sync", choices)
        cx, cy, cw, ch = display.geometry(choices)
        lx, ly, lw, lh = faces["dl"]

        def open_menu():
            """The menu's window (x, y, width, height) once it shows."""
            def menu():
                for w in display.windows("menu"):
                    return display.geometry(w)
                return None
            return poll("the drop-list's menu", menu, timeout=30)

        def item(menu, row):
            mx, my, mw, mh = menu
            return mx + 20, my + 4 + ROW * row + ROW // 2

        def menu_gone():
            poll("the menu to close", lambda: not display.windows("menu"), timeout=30)

        display.xdotool("mousemove", "--window", choices, *centre("dl"), "click", "1")
        menu = open_menu()
        mx, my, mw, mh = menu
        # Below the drop-list, past the window's bottom edge.
        assert my >= cy + ly + lh - 4 and my + mh > cy + ch, (menu, (cx, cy, cw, ch))
        area = (cx, cy, max(cw, mx + mw - cx), my + mh - cy)

        ground, accent = (245, 245, 245), (46, 115, 224)

        def text(c):
            return not near(c, ground, 30) and not near(c, accent, 30)

        def painted():
            p = screenshot(display, shot, choices, "drop-list-open", area=area)
            x0, x1, y0, y1 = mx - cx + 4, mx - cx + mw - 4, my - cy + 2, my - cy + mh - 2
            rows = desktop.bands(p.rows_with(x0, x1, y0, y1, text))
            return (p, rows, desktop.bands(p.rows_with(x0, x1, y0, y1, dark))) if len(rows) == 3 else None
        picture, text_rows, ink_rows = poll("three items, each once", painted, timeout=30)
        # The chosen one lit (light on the accent), the others in ink, not
        # greyed.
        assert len(ink_rows) == 2, ink_rows
        assert text_rows[-1][1] > ch, "the last item shows below the window: %r" % text_rows
        display.xdotool("mousemove", *map(str, item(menu, 2)))
        display.xdotool("click", "1")
        seen("drop-list 3 three")
        menu_gone()

        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("dl"), "mousedown", "1")
        menu = open_menu()
        x, y = item(menu, 0)
        display.xdotool("mousemove", str(x), str(y - 10))
        display.xdotool("mousemove", str(x), str(y))
        display.xdotool("mouseup", "1")
        seen("drop-list 1 one", mark)
        menu_gone()

        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("dl"), "click", "1")
        open_menu()
        display.xdotool("key", "Down", "Return")
        seen("drop-list 2 two", mark)
        menu_gone()

        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("dl"), "click", "1")
        open_menu()
        display.xdotool("type", "th")
        display.xdotool("key", "Return")
        seen("drop-list 3 three", mark)
        menu_gone()

        # Down goes on from the item the pointer lit, not from the chosen one.
        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("dl"), "click", "1")
        menu = open_menu()
        x, y = item(menu, 0)
        display.xdotool("mousemove", str(x), str(y - 2))
        display.xdotool("mousemove", str(x), str(y))
        poll("the first item lit", lambda: desktop.near(screenshot(display, shot, choices, "drop-list-lit", area=(
            menu[0], menu[1], menu[2], menu[3])).at(menu[2] - 10, 4 + ROW // 2), accent, 40), timeout=30)
        display.xdotool("key", "Down", "Return")
        seen("drop-list 2 two", mark)
        menu_gone()

        # ---- the drop-down ----
        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("dd", 0.3), "click", "1")
        display.xdotool("type", "--delay", "15", "xy")
        seen('drop-down "xy"', mark)
        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("dd", 0.95), "click", "1")
        open_menu()
        display.xdotool("key", "Down", "Down", "Return")
        seen('drop-down "beta"', mark)
        menu_gone()

        # ---- the open panel ----
        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("open"), "click", "1")
        panel = poll('the window "Open"', lambda: (display.windows("Open") or [None])[0], timeout=60)

        def panel_painted():
            p = screenshot(display, shot, panel, "open-panel")
            return p if desktop.bands(p.rows_with(240, 500, 60, 120, dark)) else None
        poll("the panel's files listed", panel_painted, timeout=60)
        focused(panel, "the open panel")
        # The path field has the keys, its folder selected: a name replaces it.
        display.xdotool("type", "--delay", "15", "b.txt")
        display.xdotool("key", "Return")
        seen("file %" + os.path.realpath(folder) + "/b.txt", mark)
        poll("the panel to close", lambda: not display.windows("Open"), timeout=30)
        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("open"), "click", "1")
        panel = poll('the window "Open" again', lambda: (display.windows("Open") or [None])[0], timeout=60)
        focused(panel, "the open panel")
        display.xdotool("key", "Escape")
        seen("file none", mark)

        # ---- the folder and font panels ----
        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("dir"), "click", "1")
        panel = poll('the window "Choose a Folder"', lambda: (display.windows("Choose a Folder") or [None])[0], timeout=60)
        focused(panel, "the folder panel")
        display.xdotool("key", "Return")
        seen("folder %" + os.path.realpath(folder) + "/", mark)
        mark = len(kov.stdout())
        display.xdotool("mousemove", "--window", choices, *centre("font"), "click", "1")
        fonts = poll('the window "Fonts"', lambda: (display.windows("Fonts") or [None])[0], timeout=60)
        # Fixed-width families only (the call asks so); the size field has the
        # keys.
        poll("the fixed-width families listed",
             lambda: desktop.bands(screenshot(display, shot, fonts, "font-panel").rows_with(14, 240, 34, 120, dark)),
             timeout=60)
        focused(fonts, "the font panel")
        display.xdotool("type", "--delay", "15", "18")
        display.xdotool("key", "Return")
        seen("font [", mark)
        # The panel takes the language's sizes: 18 typed is a font of 18.
        assert re.search(r'font \["[^"]*Mono[^"]*" 18 ', kov.stdout()[mark:]), kov.stdout()[mark:]

        display.xdotool("mousemove", "--window", choices, *centre("quit"), "click", "1")
        status = kov.wait()
        assert status == 0, "the Quit button ends with status 0, not %d: %s" % (status, kov.stderr())
        print("drop-lists, drop-downs, tab panels and the open panel on the desktop: ok")
    finally:
        kov.stop()
        display.stop()
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)


if __name__ == "__main__":
    main()
