"""Runs the examples of Markdown pages and compares them with what the pages show.

    check-examples.py [--update] [--server SERVER.py] KOV PAGE.md...

A page holds two kinds of checked examples, both fenced as ```kov:

  A console session: every input line starts with ">> " (an input that
  opens a bracket, a paren or a brace goes on over the next lines until it
  closes); the lines after an input, up to the next ">> ", are what the
  console prints for it. All the sessions of a page run in one console
  process, one after the other, so a later example sees the words an
  earlier one set.

  A script: a block starting with a `Kov [...]` header, then optionally an
  ```input block of the lines it reads from standard input (what a user
  types at its prompts), then a ```output block with what it prints
  (standard output and error as one stream; no output block means it
  prints nothing). A last output line "[exit status N]" is the status it
  must end with (0 otherwise). Each script runs as a process of its own:
  `kov example.kov`.

Any other ```kov block is refused: an example the tests do not run would
drift. Blocks fenced otherwise (```text, ```sh) are not run. A block whose
output holds a line of backquotes (the tracer draws them) is fenced with
~~~ instead, which Markdown allows and the runner reads the same way.

Each page runs in a fresh folder, shown in outputs as /home/me/; HOME is a
fresh folder too. Windows stay in memory (KOV_HEADLESS=1). A page that
names http://localhost:8000 gets a test server (--server) whose address
replaces that one in the inputs and outputs.

Lines are compared without their trailing spaces, and an output's trailing
empty lines do not count. A difference prints the example's place, what
the page shows and what the run printed, ready to paste; --update writes
the printed outputs into the pages instead.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from docs_run import SHOWN_URL, clean, environment

MARKER = "@@kov-example@@"
SHOWN_DIR = "/home/me/"
FENCE = re.compile(r"^(```|~~~)(\S*)\s*$")
STATUS = re.compile(r"^\[exit status (-?\d+)\]$")


class Example:
    def __init__(self, kind, line, inputs=None, code=None):
        self.kind = kind          # "session" or "script"
        self.line = line          # 1-based line of the opening fence
        self.inputs = inputs      # session: [(input lines, expected lines)]
        self.code = code          # script: the lines of the script
        self.expected = []        # script: expected output lines
        self.stdin = None         # script: the lines of its input block
        self.output_span = None   # script: (first, last) line indexes of the output block's body
        self.span = None          # session: (first, last) line indexes of the block's body
        self.actual = None        # filled by the run


def open_delimiters(text, depth):
    """Returns the depth of open brackets, parens and braces after `text`,
    starting from `depth` (a list used as a stack of closing characters).
    Skips strings, characters and comments the way the loader reads them."""
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if depth and depth[-1] == "}":
            # Inside a braced string: only braces and escapes matter.
            if c == "^":
                i += 2
                continue
            if c == "{":
                depth.append("}")
            elif c == "}":
                depth.pop()
            i += 1
            continue
        if c == ";":
            break
        if c == '"':
            i += 1
            while i < n and text[i] != '"':
                i += 2 if text[i] == "^" else 1
            i += 1
            continue
        if c == "{":
            depth.append("}")
        elif c in "[(":
            depth.append("]" if c == "[" else ")")
        elif c in "])" and depth and depth[-1] == c:
            depth.pop()
        i += 1
    return depth


def parse_session(body):
    """Splits a session block into [(input lines, expected output lines)]."""
    inputs = []
    i = 0
    while i < len(body):
        line = body[i]
        if not line.startswith(">> "):
            raise ValueError("a session line outside any input: %r" % line)
        entry = [line[3:]]
        depth = open_delimiters(line[3:], [])
        i += 1
        while depth and i < len(body):
            entry.append(body[i])
            depth = open_delimiters(body[i], depth)
            i += 1
        expected = []
        while i < len(body) and not body[i].startswith(">> "):
            expected.append(body[i])
            i += 1
        inputs.append((entry, expected))
    return inputs


def block_after(lines, end, lang):
    """The body of a ```lang block that follows the block closed at line
    index `end` (blank lines between them allowed), as (first, closing)
    line indexes, or None."""
    k = end + 1
    while k < len(lines) and not lines[k].strip():
        k += 1
    if k >= len(lines) or lines[k].rstrip() != "```" + lang:
        return None
    e = k + 1
    while e < len(lines) and lines[e].rstrip() != "```":
        e += 1
    return (k + 1, e)


def parse_page(lines):
    examples = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, lang = m.group(1), m.group(2)
        start = i + 1
        j = start
        while j < len(lines) and lines[j].rstrip() != fence:
            j += 1
        if j == len(lines):
            raise ValueError("line %d: the block is not closed" % (i + 1))
        body = lines[start:j]
        if lang == "kov":
            first = next((b for b in body if b.strip()), "")
            if first.startswith(">> "):
                ex = Example("session", i + 1, inputs=parse_session(body))
                ex.span = (start, j)
                examples.append(ex)
            elif re.match(r"^Kov\s*\[", first):
                ex = Example("script", i + 1, code=body)
                found = block_after(lines, j, "input")
                if found:
                    ex.stdin = lines[found[0]:found[1]]
                    j = found[1]
                found = block_after(lines, j, "output")
                if found:
                    ex.output_span = found
                    ex.expected = lines[found[0]:found[1]]
                    j = found[1]
                examples.append(ex)
            else:
                raise ValueError("line %d: a kov block that is neither a session (>> ) nor a script (Kov [...])"
                                 % (i + 1))
        elif lang in ("output", "input"):
            raise ValueError("line %d: an %s block with no script before it" % (i + 1, lang))
        i = j + 1
    return examples


class Page:
    def __init__(self, path, kov, server):
        self.path = path
        self.kov = kov
        self.server = server
        with open(path, encoding="utf-8") as f:
            self.lines = f.read().split("\n")
        self.examples = parse_page(self.lines)
        self.url = None

    def shown(self, text, run_dir):
        text = text.replace(run_dir, SHOWN_DIR)
        if self.url:
            text = text.replace(self.url, SHOWN_URL).replace(self.url[len("http://"):], SHOWN_URL[len("http://"):])
        return text

    def real(self, text):
        return text.replace(SHOWN_URL, self.url) if self.url else text

    def run(self):
        work = tempfile.mkdtemp(prefix="kov-docs-")
        server = None
        try:
            run_dir = os.path.join(work, "run")
            home = os.path.join(work, "home")
            os.mkdir(run_dir)
            os.mkdir(home)
            run_dir_shown = os.path.realpath(run_dir) + "/"
            if any(SHOWN_URL in l for l in self.lines):
                server = self.start_server(work)
            env = environment(self.kov, home)
            sessions = [e for e in self.examples if e.kind == "session"]
            if sessions:
                self.run_sessions(sessions, run_dir, run_dir_shown, env)
            for n, ex in enumerate(e for e in self.examples if e.kind == "script"):
                name = os.path.join(run_dir, "example-%d.kov" % (n + 1))
                with open(name, "w", encoding="utf-8") as f:
                    f.write(self.real("\n".join(ex.code)) + "\n")
                stdin = ("\n".join(ex.stdin) + "\n").encode("utf-8") if ex.stdin is not None else b""
                p = subprocess.run([os.path.abspath(self.kov), os.path.basename(name)], cwd=run_dir, env=env,
                                   input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
                out = self.shown(p.stdout.decode("utf-8", "replace"), run_dir_shown).split("\n")
                if p.returncode != 0:
                    out = clean(out) + ["[exit status %d]" % p.returncode]
                ex.actual = clean(out)
        finally:
            if server:
                server.kill()
                server.wait()
            shutil.rmtree(work, ignore_errors=True)

    def start_server(self, work):
        if not self.server:
            raise ValueError("%s needs the test server: give --server" % self.path)
        server = subprocess.Popen([sys.executable, self.server, "--lifetime", "300"], stdout=subprocess.PIPE)
        port = server.stdout.readline().split()[0].decode()
        self.url = "http://127.0.0.1:" + port
        return server

    def run_sessions(self, sessions, run_dir, run_dir_shown, env):
        text = ['system/console/prompt: "^/%s^/"' % MARKER]
        entries = []
        for ex in sessions:
            for entry, expected in ex.inputs:
                text.extend(self.real(l) for l in entry)
                entries.append((ex, len(entry) - 1))
        p = subprocess.run([os.path.abspath(self.kov)], cwd=run_dir, env=env,
                           input=("\n".join(text) + "\n").encode("utf-8"),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600)
        out = self.shown(p.stdout.decode("utf-8", "replace"), run_dir_shown)
        pieces = out.split("\n" + MARKER + "\n")[1:]
        for ex in sessions:
            ex.actual = []
        for k, (ex, continued) in enumerate(entries):
            piece = pieces[k] if k < len(pieces) else "[the console ended here: exit status %d]" % p.returncode
            # The console's cue for each continued line: the open delimiter and four spaces.
            piece = re.sub(r"^(?:\S    ){%d}" % continued, "", piece, count=1) if continued else piece
            ex.actual.append(clean(piece.split("\n")))

    def differences(self):
        found = []
        for ex in self.examples:
            if ex.kind == "session":
                for (entry, expected), actual in zip(ex.inputs, ex.actual):
                    if clean(expected) != actual:
                        found.append((ex, entry, clean(expected), actual))
            elif clean(ex.expected) != ex.actual:
                found.append((ex, ex.code[:1], clean(ex.expected), ex.actual))
        return found

    def update(self):
        """Writes the printed outputs into the page, last block first so the
        line indexes of the earlier ones stay right."""
        edits = []
        for ex in self.examples:
            if ex.kind == "session":
                body = []
                for (entry, _), actual in zip(ex.inputs, ex.actual):
                    body.append(">> " + entry[0])
                    body.extend(entry[1:])
                    body.extend(actual)
                edits.append((ex.span, body))
            elif ex.output_span:
                edits.append((ex.output_span, ex.actual))
            elif ex.actual:
                end = ex.line + len(ex.code)  # index of the closing fence
                found = block_after(self.lines, end, "input")
                if found:
                    end = found[1]
                edits.append(((end + 1, end + 1), ["", "```output"] + ex.actual + ["```"]))
        for (first, last), body in sorted(edits, reverse=True):
            self.lines[first:last] = body
        with open(self.path, "w", encoding="utf-8") as f:
            f.write("\n".join(self.lines))


def main(argv):
    update = False
    server = None
    args = []
    i = 0
    while i < len(argv):
        if argv[i] == "--update":
            update = True
        elif argv[i] == "--server":
            i += 1
            server = argv[i]
        else:
            args.append(argv[i])
        i += 1
    if len(args) < 2:
        print(__doc__)
        return 2
    kov, paths = args[0], args[1:]
    failed = False
    for path in paths:
        try:
            page = Page(path, kov, server)
            page.run()
        except (ValueError, subprocess.TimeoutExpired) as e:
            print("%s: %s" % (path, e))
            failed = True
            continue
        found = page.differences()
        if update:
            if found:
                page.update()
                print("%s: %d outputs written" % (path, len(found)))
            continue
        for ex, entry, expected, actual in found:
            failed = True
            print("%s:%d: the %s starting" % (path, ex.line, ex.kind))
            print("    " + "\n    ".join(entry))
            print("  shows:")
            print("    " + "\n    ".join(expected))
            print("  printed:")
            print("    " + "\n    ".join(actual))
            print()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
