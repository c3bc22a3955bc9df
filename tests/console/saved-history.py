#!/usr/bin/env python3
"""The terminal console's saved history (~/.kov/.Kov-Console/
terminal-history.kov) over damaged and hostile files, on a
pseudo-terminal: every entry that loads is kept, and what is in the
file's place and cannot be read (a file of mode 000 read by another user,
a read error, a folder, a FIFO, a link to /dev/zero, a file past the size
read) is left as it stands, without start-up or quit waiting on it.

Each case has a fresh HOME. Run as root, the mode-000 case drops to the
user nobody (a copy of kov in a folder nobody may enter), since root
reads a file of mode 000.

Usage: saved-history.py <kov>"""
import os
import pty
import select
import shutil
import signal
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_console import PtyConsole  # noqa: E402

KOV = os.path.abspath(sys.argv[1])
WAIT = 30  # seconds a prompt or the end may take, under load
NOBODY = 65534
failures = []


class Console(PtyConsole):
    def __init__(self, kov, home, user=None):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                if user is not None:
                    os.setgroups([])
                    os.setgid(user)
                    os.setuid(user)
                env = {"HOME": home, "TERM": "xterm", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
                os.execve(kov, [kov], env)
            finally:
                os._exit(127)
        self.pid, self.fd, self.seen = pid, fd, b""

    def enter(self, line, result):
        os.write(self.fd, line.encode() + b"\r")
        self.read_until(result.encode())
        self.read_until(b">> ")

    def quit(self):
        """quit, then the exit status, within the wait."""
        os.write(self.fd, b"quit\r")
        end = time.time() + WAIT
        while time.time() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.pid = None
                return os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1
            # Keep the terminal drained.
            if select.select([self.fd], [], [], 0.05)[0]:
                try:
                    os.read(self.fd, 65536)
                except OSError:
                    pass
        raise TimeoutError("quit did not end the console")

    def close(self):
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def session(kov, home, user=None, lines=("x: 1 + 2", "== 3")):
    """Starts the console (its prompt shows within the wait), enters a line
    and quits; answers the exit status."""
    c = Console(kov, home, user)
    try:
        c.read_until(b">> ")
        c.enter(*lines)
        return c.quit()
    finally:
        c.close()


def history_path(home):
    return os.path.join(home, ".kov", ".Kov-Console", "terminal-history.kov")


def damaged_line_kept(home):
    path = history_path(home)
    os.makedirs(os.path.dirname(path), mode=0o700)
    with open(path, "w") as f:
        f.write('"good1"\n"good2"\n"bad\n')
    c = Console(KOV, home)
    try:
        c.read_until(b">> ")
        # Loaded at start: the two that load.
        c.enter("length? system/console/history", "== 3")
        assert c.quit() == 0
    finally:
        c.close()
    got = open(path).read()
    want = '"quit"\n"length? system/console/history"\n"good1"\n"good2"\n'
    assert got == want, repr(got)
    # A damaged line in the middle, and bytes of no UTF-8.
    with open(path, "wb") as f:
        f.write(b'"new"\n"mid #[zz]\n"\xff\xfe"\n"old"\n')
    assert session(KOV, home) == 0
    got = open(path).read()
    assert got == '"quit"\n"x: 1 + 2"\n"new"\n"old"\n', repr(got)


def many_damaged_lines(home):
    """A file just within the size read, of damaged lines only: start-up and
    quit do not take long, and the file is then the session's entries."""
    path = history_path(home)
    os.makedirs(os.path.dirname(path), mode=0o700)
    with open(path, "w") as f:
        f.write('"old"\n' + ")\n" * (8 * 1024 * 1024 - 8))
    assert session(KOV, home) == 0
    got = open(path).read()
    assert got == '"quit"\n"x: 1 + 2"\n"old"\n', repr(got[:200])


def left_as_it_stands(make, check):
    """A case whose file cannot be read: start-up and quit do not wait on it,
    and it is left as it stands."""

    def case(home):
        path = history_path(home)
        os.makedirs(os.path.dirname(path), mode=0o700)
        make(path)
        assert session(KOV, home) == 0
        check(path)

    return case


def make_fifo(path):
    os.mkfifo(path, 0o600)


def still_fifo(path):
    assert stat.S_ISFIFO(os.lstat(path).st_mode), oct(os.lstat(path).st_mode)


def make_zero_link(path):
    os.symlink("/dev/zero", path)


def still_zero_link(path):
    assert os.path.islink(path) and os.readlink(path) == "/dev/zero", path


def make_error_link(path):
    # A regular file whose read fails (EIO), for root too.
    os.symlink("/proc/self/mem", path)


def still_error_link(path):
    assert os.path.islink(path) and os.readlink(path) == "/proc/self/mem", path


def make_folder(path):
    os.mkdir(path)
    open(os.path.join(path, "inside"), "w").close()


def still_folder(path):
    assert os.path.isdir(path) and os.listdir(path) == ["inside"], path


BIG = 16 * 1024 * 1024 + 1


def make_big(path):
    with open(path, "wb") as f:
        f.write(b'"a"\n')
        f.truncate(BIG)


def still_big(path):
    assert os.path.getsize(path) == BIG and open(path, "rb").read(4) == b'"a"\n', os.path.getsize(path)


def unreadable_file(home):
    """Mode 000: as root, the console runs as nobody, which cannot read it."""
    path = history_path(home)
    os.makedirs(os.path.dirname(path), mode=0o700)
    with open(path, "w") as f:
        f.write('"kept"\n')
    os.chmod(path, 0)
    kov, user = KOV, None
    if os.geteuid() == 0:
        kov = os.path.join(home, "kov")
        shutil.copy(KOV, kov)
        for folder, _, files in os.walk(home):
            os.chown(folder, NOBODY, NOBODY)
            for name in files:
                os.chown(os.path.join(folder, name), NOBODY, NOBODY)
        user = NOBODY
    assert session(kov, home, user) == 0
    info = os.stat(path)
    assert stat.S_IMODE(info.st_mode) == 0, oct(info.st_mode)
    os.chmod(path, 0o600)
    assert open(path).read() == '"kept"\n'


CASES = [
    ("a damaged line", damaged_line_kept),
    ("many damaged lines", many_damaged_lines),
    ("a file of mode 000", unreadable_file),
    ("a FIFO", left_as_it_stands(make_fifo, still_fifo)),
    ("a link to /dev/zero", left_as_it_stands(make_zero_link, still_zero_link)),
    ("a read error", left_as_it_stands(make_error_link, still_error_link)),
    ("a folder", left_as_it_stands(make_folder, still_folder)),
    ("a file past the size read", left_as_it_stands(make_big, still_big)),
]

for name, case in CASES:
    home = tempfile.mkdtemp(prefix="kov-hist-")
    try:
        case(home)
    except (AssertionError, TimeoutError, EOFError, OSError) as e:
        failures.append("%s: %s: %s" % (name, type(e).__name__, e))
    finally:
        shutil.rmtree(home, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
