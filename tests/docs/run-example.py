"""Runs one program of examples/ as its recipe says and compares the output.

    run-example.py [--update] [--server SERVER.py] KOV EXAMPLES-DIR RECIPE

RECIPE (tests/examples/NAME.runs) lists command lines, one per line: a
script and its arguments, quoted as in a shell, optionally followed by
"< FILE" for its standard input. Lines starting with # are comments. The
examples folder and the recipe's folder are copied into a fresh folder, so
a program that writes files (beside itself: the script's folder is the
current one while it runs) writes them there, and a driver script of the
recipe's folder can run an example with `do`. Windows stay in memory
(KOV_HEADLESS=1).

The output of each command (standard output and error as one stream) is
shown after a line "$ kov ARGS", followed by "[exit status N]" when the
status is not 0. The whole is compared with NAME.out beside the recipe,
without trailing spaces and trailing empty lines; a difference prints a
diff. With --update the output is written to NAME.out instead.

A recipe that names http://localhost:8000 gets the test server (--server),
whose address replaces that one in the commands and in the output.
"""

import difflib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from docs_run import SHOWN_URL, clean, environment


def main(argv):
    update = "--update" in argv
    argv = [a for a in argv if a != "--update"]
    server_script = None
    if "--server" in argv:
        i = argv.index("--server")
        server_script = argv[i + 1]
        del argv[i:i + 2]
    kov, examples, recipe = [os.path.abspath(a) for a in argv]
    base = recipe[:-len(".runs")]
    with open(recipe, encoding="utf-8") as f:
        commands = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]

    work = tempfile.mkdtemp(prefix="kov-example-")
    server = None
    try:
        run = os.path.join(work, "run")
        shutil.copytree(examples, run)
        for name in os.listdir(os.path.dirname(recipe)):
            source = os.path.join(os.path.dirname(recipe), name)
            if os.path.isfile(source) and not name.endswith((".runs", ".out")):
                shutil.copy(source, run)
        home = os.path.join(work, "home")
        os.mkdir(home)
        env = environment(kov, home)
        url = None
        if any(SHOWN_URL in c for c in commands):
            server = subprocess.Popen([sys.executable, server_script, "--lifetime", "300"], stdout=subprocess.PIPE)
            url = "http://127.0.0.1:" + server.stdout.readline().split()[0].decode()

        output = []
        for command in commands:
            words = shlex.split(command.replace(SHOWN_URL, url) if url else command)
            stdin = subprocess.DEVNULL
            if len(words) >= 2 and words[-2] == "<":
                stdin = open(os.path.join(run, words[-1]), "rb")
                words = words[:-2]
            p = subprocess.run([kov] + words, cwd=run, env=env, stdin=stdin, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=240)
            if stdin is not subprocess.DEVNULL:
                stdin.close()
            text = p.stdout.decode("utf-8", "replace")
            if url:
                text = text.replace(url, SHOWN_URL)
            output.append("$ kov " + command)
            output.extend(clean(text.split("\n")))
            if p.returncode != 0:
                output.append("[exit status %d]" % p.returncode)
    finally:
        if server:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)

    if update:
        with open(base + ".out", "w", encoding="utf-8") as f:
            f.write("\n".join(output) + "\n")
        return 0
    expected = []
    if os.path.exists(base + ".out"):
        with open(base + ".out", encoding="utf-8") as f:
            expected = clean(f.read().split("\n"))
    if expected != output:
        sys.stdout.writelines(difflib.unified_diff([l + "\n" for l in expected], [l + "\n" for l in output],
                                                   base + ".out", "printed"))
        print("(run with --update to write what was printed)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
