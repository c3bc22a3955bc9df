"""What the desktop tests share: a virtual X display of their own (Xvfb on
a display number it picks free), kov started on it with a fresh HOME and
without KOV_HEADLESS, the user's hands (xdotool), the clipboard (xclip) and
screenshots (the x11-shot program: a PPM file read here, a PNG file kept
beside it for a person to look at).

Every wait is a bounded poll of a condition, never a fixed sleep: a slow
machine (the checking build) only takes longer."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE for the desktop tests


def need_tools():
    missing = [t for t in ("Xvfb", "xdotool", "xclip") if not shutil.which(t)]
    if missing:
        print("desktop test skipped: missing " + " ".join(missing))
        sys.exit(SKIP)


def poll(what, condition, timeout=60.0, step=0.05):
    """The condition's first true answer, polled until the timeout."""
    end = time.monotonic() + timeout
    while True:
        answer = condition()
        if answer:
            return answer
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def window_manager(display):
    """A window manager (openbox) on the display, once it has taken the
    screen; None where there is none to start (the test then runs
    without one)."""
    if not shutil.which("openbox"):
        return None
    manager = subprocess.Popen(["openbox", "--sm-disable"], env=display.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    poll("the window manager", lambda: "window id" in display.run(
        "xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False), timeout=60)
    return manager


class Display:
    """An Xvfb server on a free display number, 1440x900 at 24 bits."""

    def __init__(self):
        read, write = os.pipe()
        # -displayfd: the server picks a free number and writes it when ready.
        # -noreset: the server would start afresh when its last client goes
        # (one kov ending before the next starts), refusing connections
        # meanwhile.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1440x900x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        end = time.monotonic() + 30
        os.set_blocking(read, False)
        while not number.endswith(b"\n"):
            if time.monotonic() > end or self.server.poll() is not None:
                raise AssertionError("Xvfb did not start")
            try:
                chunk = os.read(read, 16)
            except BlockingIOError:
                time.sleep(0.02)
                continue
            if not chunk:
                raise AssertionError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.name = ":" + number.decode().strip()
        # Leaks of the system's X, display and font libraries are theirs
        # (the checking build's programs all report leaks at their end).
        suppressions = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
        self.env = dict(os.environ, DISPLAY=self.name,
                        LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % suppressions)
        self.env.pop("WAYLAND_DISPLAY", None)

    def stop(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait(timeout=30)

    def run(self, *argv, stdin=None, check=True):
        out = subprocess.run(list(argv), env=self.env, input=stdin, capture_output=True, timeout=60)
        if check and out.returncode != 0:
            raise AssertionError("%s failed: %s" % (argv[0], out.stderr.decode(errors="replace")))
        return out.stdout.decode(errors="replace")

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def windows(self, title):
        out = self.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % title, check=False)
        return [w for w in out.split()]

    def geometry(self, window):
        """(x, y, width, height) of a window's client area."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def clipboard(self):
        return self.run("xclip", "-selection", "clipboard", "-o", check=False)

    def offer_clipboard(self, text):
        """xclip holds the text as the clipboard's owner, in the foreground,
        until another program takes the clipboard or the test ends."""
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"], env=self.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        poll("the clipboard to hold the text", lambda: self.clipboard() == text, timeout=20)
        return owner


class Kov:
    """kov on the display, with a fresh HOME (kept across runs of one test)."""

    def __init__(self, display, kov, args=(), home=None, cwd=None):
        self.home = home or tempfile.mkdtemp(prefix="kov-desktop-home-")
        env = dict(display.env, HOME=self.home, SDL_VIDEODRIVER="x11")
        env.pop("KOV_HEADLESS", None)
        env.pop("KOV_CONSOLE", None)
        fonts = os.path.join(os.path.dirname(kov), "tests", "fonts", "fonts.conf")
        if "FONTCONFIG_FILE" not in env and os.path.exists(fonts):
            env["FONTCONFIG_FILE"] = fonts
        self.out = tempfile.NamedTemporaryFile(prefix="kov-desktop-out-", delete=False)
        self.err = tempfile.NamedTemporaryFile(prefix="kov-desktop-err-", delete=False)
        self.process = subprocess.Popen([kov] + list(args), env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=self.out, stderr=self.err)

    def stdout(self):
        with open(self.out.name, "rb") as f:
            return f.read().decode(errors="replace")

    def stderr(self):
        with open(self.err.name, "rb") as f:
            return f.read().decode(errors="replace")

    def wait(self, timeout=120):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("kov did not end; stderr: " + self.stderr())

    def stop(self):
        ended = self.process.poll()
        if ended is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
        # What kov wrote, for a failure's report (ctest shows it only then).
        sys.stderr.write("kov's stdout (end): %s\nkov's stderr (end): %s\nkov %s\n" % (
            self.stdout()[-2000:], self.stderr()[-2000:],
            "was still running" if ended is None else "had ended with status %d" % ended))
        for f in (self.out, self.err):
            f.close()
            os.unlink(f.name)


class Picture:
    """A screenshot: rows of (r, g, b)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        parts = data.split(b"\n", 3)
        assert parts[0] == b"P6", "not a PPM file"
        self.width, self.height = (int(v) for v in parts[1].split())
        self.pixels = parts[3]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def count(self, x0, y0, x1, y1, test):
        return sum(1 for y in range(y0, y1) for x in range(x0, x1) if test(self.at(x, y)))

    def rows_with(self, x0, x1, y0, y1, test):
        return [y for y in range(y0, y1) if any(test(self.at(x, y)) for x in range(x0, x1))]

    def same_region(self, other, x0, y0, x1, y1):
        return all(self.at(x, y) == other.at(x, y) for y in range(y0, y1) for x in range(x0, x1))


def near(colour, want, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def dark(colour):
    return max(colour) < 110


def columns(picture, y0, y1, gap=6, x0=0, x1=None):
    """Runs of columns holding dark pixels between the rows, split where
    `gap` columns hold none, as [first, last]."""
    x1 = picture.width if x1 is None else x1
    cols = [x for x in range(x0, x1) if any(dark(picture.at(x, y)) for y in range(y0, y1))]
    runs = []
    for x in cols:
        if runs and x - runs[-1][1] <= gap:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    return runs


def bands(rows):
    """Runs of consecutive row numbers, as (first, last)."""
    out = []
    for y in rows:
        if out and y == out[-1][1] + 1:
            out[-1][1] = y
        else:
            out.append([y, y])
    return [tuple(b) for b in out]


def screenshot(display, shot_tool, window, name, area=None):
    """What the screen shows where the window's client area lies (menus and
    other windows over it included), or of the area (x, y, width, height)
    of the screen given; kept as a PNG file for a person to look at."""
    folder = os.environ.get("KOV_DESKTOP_SHOTS") or tempfile.gettempdir()
    png = os.path.join(folder, "kov-desktop-%s.png" % name)
    # The pixels read back go through a file of this run's own: test runs
    # side by side (two builds' suites at once) take the same shots.
    fd, ppm = tempfile.mkstemp(prefix="kov-desktop-%s-" % name, suffix=".ppm")
    os.close(fd)
    if area:
        display.run(shot_tool, "root", png, ppm, *map(str, area))
    else:
        display.run(shot_tool, window, png, ppm, "screen")
    picture = Picture(ppm)
    os.unlink(ppm)
    return picture
