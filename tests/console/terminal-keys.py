#!/usr/bin/env python3
"""The console as a person uses it at a terminal: keys typed into a tmux
pane, the screen read back. A table of cases, each in a fresh pane with a
fresh HOME (so the user's history is never touched), some over a restart;
and the piped mode byte for byte.

Usage: terminal-keys.py <kov>"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

KOV = os.path.abspath(sys.argv[1])
WAIT = 30  # seconds a screen text may take to show, under load
failures = []


class Pane:
    """One console in a tmux pane of its own server."""

    def __init__(self, home, folder, socket, cols=80, rows=24, args="", ready=">> "):
        self.socket = socket
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
        self.env["HOME"] = home
        # The shell around the console shows its exit status; it ignores
        # Ctrl-C itself (the console sets its own handler).
        self.tmux("-f", "/dev/null", "new-session", "-d", "-x", str(cols), "-y", str(rows), "-c", folder,
                  "trap '' INT; HOME='%s' TERM=xterm '%s' %s; echo \"[exit $?]\"; sleep 600" % (home, KOV, args))
        self.wait_for(ready)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), env=self.env, check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def screen(self, joined=True):
        args = ["capture-pane", "-p"] + (["-J"] if joined else [])
        return self.tmux(*args)

    def lines(self):
        return [line.rstrip() for line in self.screen().split("\n") if line.strip()]

    def info(self, fmt):
        return self.tmux("display-message", "-p", fmt).strip()

    def wait_until(self, test, what):
        end = time.time() + WAIT
        while time.time() < end:
            if test():
                return True
            time.sleep(0.02)
        raise TimeoutError("waited for %s; screen:\n%s" % (what, self.screen()))

    def wait_for(self, text, count=1):
        self.wait_until(lambda: self.screen().count(text) >= count, repr(text))

    def wait_last(self, text):
        """The last non-empty line is the text."""
        self.wait_until(lambda: self.lines() and self.lines()[-1] == text, "last line " + repr(text))

    def result(self, text, count=1):
        """Waits for a result and the prompt after it: keys sent before the
        line editor reads again would be taken by the terminal itself (echoed
        beside the prompt, a Ctrl-D lost)."""
        self.wait_for(text, count)
        self.wait_last(">>")

    def enter(self, text, result):
        """Types a line and waits for its result line and the next prompt."""
        seen = self.screen().count(result)
        self.type(text)
        self.keys("Enter")
        self.result(result, seen + 1)

    def running(self):
        """Enter was taken: the cursor left the input's row."""
        row = int(self.info("#{cursor_y}"))
        self.keys("Enter")
        self.wait_until(lambda: int(self.info("#{cursor_y}")) > row, "the line to be entered")

    def ended(self):
        """The console's exit status, once it has ended."""
        self.wait_for("[exit ")
        screen = self.screen()
        return int(screen[screen.index("[exit ") + 6:].split("]")[0])

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# ---- The cases: each gets a pane (and may restart it) ------------------------

def history_over_restart(start):
    p = start()
    p.enter("x: 1 + 2", "== 3")
    p.enter("y: 10", "== 10")
    p.type("quit")
    p.keys("Enter")
    assert p.ended() == 0
    p.close()
    p = start()
    p.type("partial")
    p.keys("Up")
    p.wait_last(">> quit")
    p.keys("Down")  # back to the line being edited
    p.wait_last(">> partial")
    p.keys("C-k", "Up")
    p.wait_last(">> quit")
    p.keys("Up", "Up")
    p.wait_last(">> x: 1 + 2")
    p.keys("Down")
    p.wait_last(">> y: 10")
    p.keys("Enter")
    p.wait_for("== 10")
    saved = os.path.join(p.env["HOME"], ".kov", ".Kov-Console", "terminal-history.kov")
    assert stat.S_IMODE(os.stat(saved).st_mode) == 0o600, oct(os.stat(saved).st_mode)
    assert stat.S_IMODE(os.stat(os.path.dirname(saved)).st_mode) == 0o700
    return p


def history_of_two_consoles(start):
    # Both end after the other started: neither loses the other's entries.
    a = start()
    b = start()
    a.enter("a-only: 1", "== 1")
    b.enter("b-only: 2", "== 2")
    for p in (a, b):
        p.keys("C-d")
        assert p.ended() == 0
        p.close()
    saved = os.path.join(a.env["HOME"], ".kov", ".Kov-Console", "terminal-history.kov")
    text = open(saved, encoding="utf-8").read()
    assert '"a-only: 1"' in text and '"b-only: 2"' in text, text
    return None


def editing_non_ascii(start):
    p = start()
    p.type('s: "añb"')
    p.keys("Left", "Left", "BSpace")
    p.type("ü")
    p.keys("Home", "Right", "Right", "Right", "Right", "DC")
    p.type("t")
    p.keys("End", "Enter")
    p.result('== "tüb"')
    p.enter("length? s", "== 3")
    return p


def word_keys(start):
    p = start()
    p.type("1 + 22 + 333")
    p.keys("C-Left", "C-Left")
    p.type("4")
    p.keys("C-e")
    p.keys("C-a")
    p.type("5 + ")
    p.keys("Enter")
    p.result("== 761")
    p.type("abc def")
    p.keys("C-k")
    p.type("7")
    p.keys("Enter")
    p.result("== 7")
    # Ctrl-L: the screen is cleared, the line being typed stays.
    p.type("3 * 3")
    p.keys("C-l")
    p.wait_until(lambda: p.lines() == [">> 3 * 3"], "a cleared screen")
    p.keys("Enter")
    p.wait_for("== 9")
    return p


def alt_word_keys(start):
    # Alt+Left/Right move by word as Ctrl does: nothing is inserted.
    p = start()
    p.type("1 + 22 + 333")
    p.keys("M-Left", "M-Left")
    p.type("4")
    p.wait_last(">> 1 + 422 + 333")
    p.keys("Home", "M-Right")
    p.type("0")
    p.wait_last(">> 10 + 422 + 333")
    p.keys("Enter")
    p.result("== 765")
    return p


def reverse_search(start):
    """Ctrl-R searches the entries Up and Down walk, newest first; Ctrl-R
    again an older match, Backspace goes back a step (a character or a
    Ctrl-R), Ctrl-G and Escape put the line back, any other key ends the
    search on the entry found."""
    p = start()
    for line, result in (("alpha: 1", "== 1"), ("beta: 22", "== 22"), ("alpha-two: 3", "== 3"), ("gamma: 4", "== 4")):
        p.enter(line, result)
    p.type("partial")
    p.keys("C-r")
    p.wait_last("(reverse-i-search)`': partial")
    p.type("alp")
    p.wait_last("(reverse-i-search)`alp': alpha-two: 3")
    p.keys("C-r")
    p.wait_last("(reverse-i-search)`alp': alpha: 1")
    p.keys("C-r")  # none older
    p.wait_last("(failed reverse-i-search)`alp': alpha: 1")
    p.keys("BSpace")
    p.wait_last("(reverse-i-search)`alp': alpha: 1")
    # Each step goes back: the Ctrl-R, then a character.
    p.keys("BSpace", "BSpace")
    p.wait_last("(reverse-i-search)`al': alpha-two: 3")
    p.type("pha: ")
    p.wait_last("(reverse-i-search)`alpha: ': alpha: 1")
    p.keys("Enter")
    p.result("== 1", 2)
    # Up and Down walk on from the entry found; Down at the end gives the
    # line that was being typed.
    p.type("typed")
    p.keys("C-r")
    p.type("beta")
    p.wait_last("(reverse-i-search)`beta': beta: 22")
    p.keys("Down")
    p.wait_last(">> alpha-two: 3")
    p.keys("Up")
    p.wait_last(">> beta: 22")
    p.keys("Down", "Down", "Down", "Down")
    p.wait_last(">> typed")
    # Ctrl-G and Escape put the line back as it was.
    p.keys("C-r")
    p.type("gam")
    p.wait_last("(reverse-i-search)`gam': gamma: 4")
    p.keys("C-g")
    p.wait_last(">> typed")
    p.keys("C-r")
    p.type("gam")
    p.wait_last("(reverse-i-search)`gam': gamma: 4")
    p.keys("Escape")
    p.wait_last(">> typed")
    # Ctrl-R at an empty search takes the last text again; a key that
    # edits ends the search and edits the entry found.
    p.keys("C-r", "C-r")
    p.wait_last("(reverse-i-search)`gam': gamma: 4")
    p.keys("End")
    p.wait_last(">> gamma: 4")
    p.type("0")
    p.keys("Enter")
    p.result("== 40")
    # Non-ASCII text, and an entry of several lines found whole.
    p.enter('s: "añb"', '== "añb"')
    p.type("[")
    p.keys("Enter")
    p.type("7 8")
    p.keys("Enter")
    p.type("]")
    p.keys("Enter")
    p.result("== [")
    p.keys("C-r")
    p.type("ñ")
    p.wait_last("(reverse-i-search)`ñ': s: \"añb\"")
    p.keys("C-g", "C-r")
    p.type("7 8")
    p.wait_until(lambda: "(reverse-i-search)`7 8': [\n7 8\n]" in "\n".join(p.lines()), "the block found whole")
    p.keys("C-g")
    # Ctrl-C in a search drops the line as at the prompt.
    p.keys("C-r")
    p.type("alp")
    p.wait_last("(reverse-i-search)`alp': alpha: 1")
    p.keys("C-c")
    p.wait_for("^C")
    p.enter("1 + 1", "== 2")
    return p


def reverse_search_over_restart(start):
    # The kept history: entries of the session before are found.
    p = start()
    p.enter("zeta-saved: 5", "== 5")
    p.type("quit")
    p.keys("Enter")
    assert p.ended() == 0
    p.close()
    p = start()
    p.keys("C-r")
    p.type("zeta")
    p.wait_last("(reverse-i-search)`zeta': zeta-saved: 5")
    p.keys("Enter")
    p.result("== 5")
    return p


# Tab: (words defined first, typed text, keys before Tab, the input line
# after Tab, the candidates listed under it or None, text typed then, the
# result after Enter).
TAB_CASES = [
    ("abcdef-one: 1", "abcdef-o + 1", ["Left"] * 4, ">> abcdef-one + 1", None, "", "== 2"),
    ("qqa-1: 1 qqa-2: 2 qqa-3: 3", "qq", [], ">> qqa-", "qqa-1  qqa-2  qqa-3", "2", "== 2"),
    (None, "read %zz-d", [], ">> read %zz-data.txt", None, "", '== "file text"'),
    (None, "system/consol", [], ">> system/console", None, "/def-prompt", '== ">> "'),
    (None, "append/on", [], ">> append/only", None, " [] [1]", "== [[1]]"),
    (None, "zzqqxx", [], ">> zzqqxx", None, "", "zzqqxx has no value"),
]


def tab_completion(start):
    p = start()
    for words, typed, moves, after, listed, then, result in TAB_CASES:
        if words:
            p.enter(words, "== ")
        p.type(typed)
        if moves:
            p.keys(*moves)
        p.keys("Tab")
        p.wait_last(after)
        if listed:
            assert listed in p.screen(), p.screen()
        p.keys("End")
        p.enter(then, result)
    return p


def escape_cancels(start):
    p = start()
    p.type("[")
    p.keys("Enter")
    p.wait_last("[")
    p.type("1 2")
    p.keys("Escape")
    p.wait_for("(escape)")
    p.enter("1 + 1", "== 2")
    return p


def ctrl_c_halts(start):
    p = start()
    p.enter("v: 42", "== 42")
    # A Ctrl-C that comes before the loop has started stops it before its
    # first pass: the loop says when it runs.
    p.type('forever [v: v + 1 if v = 100 [print reverse "gninnur"]]')
    p.running()
    p.wait_for("running")
    p.keys("C-c")
    p.wait_for("(halted)")
    p.wait_last(">>")
    p.enter("v > 42", "== true")
    # A script run by do halts too.
    p.type("do %loop.kov")
    p.running()
    p.keys("C-c")
    p.wait_for("(halted)", 2)
    # A parse rule that never advances loops inside the parse engine.
    p.type('parse "" [while [end]]')
    p.running()
    p.keys("C-c")
    p.wait_for("(halted)", 3)
    p.enter("1 + 1", "== 2")
    return p


# Natives that block pass no safepoint: Ctrl-C pressed twice within a
# second ends their wait (a child of call/wait gets the Ctrl-C itself too).
BLOCKING_CASES = [
    'wait 600 print "not reached"',
    "wait 600",
    'call/wait "sleep 600"',
    "call/wait/shell \"trap '' INT; sleep 600\"",
]


def press_ctrl_c_until_halted(p, halts):
    """Ctrl-C, each one after the terminal showed the last (two in one
    write would be one signal), until the halt shows: under load a second
    press may come more than a second after the first, but then a third
    comes within a second of it."""
    halted = lambda: p.screen().count("(halted)") >= halts
    for presses in range(1, 21):
        shown = p.screen().count("^C")
        p.keys("C-c")
        p.wait_until(lambda: p.screen().count("^C") > shown or halted(), "^C")
        # A moment for the halt before the next press.
        until = time.time() + 0.5
        p.wait_until(lambda: halted() or time.time() > until, "the halt")
        if halted():
            return presses
    raise TimeoutError("no halt after 20 Ctrl-C; screen:\n" + p.screen())


def ctrl_c_waiting_native(start):
    p = start()
    for n, command in enumerate(BLOCKING_CASES, 1):
        p.type(command)
        p.running()
        press_ctrl_c_until_halted(p, n)
        p.wait_last(">>")
    assert p.screen().count("not reached") == 1, p.screen()
    p.enter("1 + 1", "== 2")
    return p


def ctrl_c_at_prompt(start):
    p = start()
    # Ctrl-C is a signal: it would overtake keys not yet read.
    p.type("abc")
    p.wait_last(">> abc")
    p.keys("C-c")
    p.wait_for("abc^C")
    p.enter("1 + 1", "== 2")
    # On a continuation line the whole pending input goes.
    p.type("[")
    p.keys("Enter")
    p.wait_last("[")
    p.type("1")
    p.wait_last("[    1")
    p.keys("C-c")
    p.wait_for("1^C")
    p.enter("2 + 2", "== 4")
    p.keys("Up")
    p.wait_last(">> 2 + 2")
    # A prompt a running command shows: Ctrl-C halts the command.
    p.keys("C-k")
    p.type('n: ask "name? " print "not reached"')
    p.keys("Enter")
    p.wait_last("name?")
    p.type("x")
    p.wait_last("name? x")
    p.keys("C-c")
    p.wait_for("(halted)")
    p.enter("3 + 3", "== 6")
    assert p.screen().count("not reached") == 1, p.screen()
    return p


def ctrl_d_ends(start):
    p = start()
    p.type("1 + 2")
    p.keys("C-d")  # not empty: deletes nothing at the end, ends nothing
    p.keys("Enter")
    p.result("== 3")
    p.keys("C-d")
    assert p.ended() == 0
    return p


def multi_line_entry(start):
    p = start()
    p.type("[")
    p.keys("Enter")
    p.type("1 2")
    p.keys("Enter")
    p.type("]")
    p.keys("Enter")
    p.result("== [")
    p.keys("Up")
    p.wait_until(lambda: ">> [\n1 2\n]" in "\n".join(p.lines()), "the block recalled whole")
    p.keys("Enter")
    p.result("== [", 2)
    # The block is one entry, then the line that counts them.
    p.enter("length? system/console/history", "== 2")
    return p


def hidden_input(start):
    p = start()
    p.type('pw: ask/hide "pw: "')
    p.keys("Enter")
    p.wait_last("pw:")  # the line typed holds the question twice
    p.type("secret")
    p.keys("Enter")
    p.result('== "secret"')
    p.enter("length? pw", "== 6")
    p.keys("Up", "Up")
    p.wait_last('>> pw: ask/hide "pw: "')
    p.keys("Up")  # the hidden answer is not an entry
    p.wait_last('>> pw: ask/hide "pw: "')
    assert p.screen().count("secret") == 1, p.screen()
    return p


def narrow_wrap(start):
    p = start(cols=20)
    line = 'length? "' + "a" * 40 + '"'
    p.type(line)
    p.wait_until(lambda: "a" * 20 in p.screen(joined=False), "the line to wrap")
    rows = [r for r in p.screen(joined=False).split("\n") if r.strip()]
    assert ">> " + line[:17] in rows, rows
    p.keys("Enter")
    p.wait_for("== 40")
    # Candidates go in columns that fit the width, none cut over two rows.
    p.enter("qzw-alpha: 1 qzw-beta: 2 qzw-gamma: 3 qzw-delta: 4", "== 4")
    p.type("qzw-")
    p.keys("Tab")
    p.wait_until(lambda: "qzw-beta   qzw-gamma" in p.screen(joined=False), "the candidates in two columns")
    rows = p.screen(joined=False).split("\n")
    assert "qzw-alpha  qzw-delta" in rows, rows
    return p


def help_and_version(start):
    # Typed at a shell: a few lines and the shell's prompt again, no console.
    for args, shown in (("--help", "Usage: kov [--catch]"), ("-h", "Usage: kov [--catch]"),
                        ("--version", "Kov 0.6.6"), ("-v", "Kov 0.6.6")):
        p = start(args=args, ready="[exit ")
        assert p.ended() == 0, p.screen()
        screen = p.screen()
        assert shown in screen and ">>" not in screen and "cannot open" not in screen, screen
        p.close()
    return None


CASES = [
    help_and_version, history_over_restart, alt_word_keys, reverse_search, reverse_search_over_restart, history_of_two_consoles, editing_non_ascii, word_keys, tab_completion,
    escape_cancels, ctrl_c_halts,
    ctrl_c_waiting_native, ctrl_c_at_prompt, ctrl_d_ends, multi_line_entry, hidden_input, narrow_wrap,
]


def run_case(case):
    home = tempfile.mkdtemp(prefix="kov-term-")
    folder = os.path.join(home, "run")
    os.mkdir(folder)
    with open(os.path.join(folder, "zz-data.txt"), "w") as f:
        f.write("file text")
    with open(os.path.join(folder, "loop.kov"), "w") as f:
        f.write("Kov []\nforever [wait 0.01]\n")
    panes = []

    def start(cols=80, args="", ready=">> "):
        # A server of its own for every start: one just killed may still
        # hold its socket.
        pane = Pane(home, folder, os.path.join(home, "tmux-%d.sock" % len(panes)), cols=cols, args=args,
                    ready=ready)
        panes.append(pane)
        return pane

    try:
        case(start)
    except (AssertionError, TimeoutError, subprocess.CalledProcessError) as e:
        failures.append("%s: %s" % (case.__name__, e))
    finally:
        for pane in panes:
            pane.close()
        shutil.rmtree(home, ignore_errors=True)


def piped_mode_unchanged():
    """Standard input a pipe, standard output a terminal: lines are read as
    they come and nothing but the console's own text is written."""
    session = b'print "a"\n1 + 1\n[\n2]\nask "q: "\nanswer\n'
    plain = subprocess.run([KOV], input=session, stdout=subprocess.PIPE, env={"HOME": "/nonexistent"}).stdout
    master, slave = os.openpty()
    child = subprocess.Popen([KOV], stdin=subprocess.PIPE, stdout=slave, stderr=slave,
                             env={"HOME": "/nonexistent", "TERM": "xterm"})
    os.close(slave)
    child.stdin.write(session)
    child.stdin.close()
    out = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    child.wait(timeout=WAIT)
    os.close(master)
    if out != plain.replace(b"\n", b"\r\n"):
        failures.append("piped mode: %r\nwanted %r" % (out, plain))


if not shutil.which("tmux"):
    print("tmux is missing: scripts/install-deps installs it")
    sys.exit(1)
for case in CASES:
    run_case(case)
piped_mode_unchanged()
if failures:
    print("\n".join(failures))
    sys.exit(1)
