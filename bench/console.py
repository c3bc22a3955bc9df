#!/usr/bin/env python3
"""The console rows of `make bench`.

1. The time from process start to the first prompt of `kov` with no script
   and stdin a pipe (the banner and ">> " read back from stdout): the median
   of 20 runs.
2. 25,000, 50,000 and 100,000 short lines (each a different number, so every
   one enters the history) piped into the console, output thrown away: the
   best of three runs each and the time per line. The time per line must stay
   about the same from row to row: neither the history, which grows at its
   head, nor the balance check of each line may make the run quadratic."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

PROMPT_RUNS = 20
LINE_COUNTS = (25000, 50000, 100000)


def first_prompt(kov):
    start = time.perf_counter()
    child = subprocess.Popen([kov], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    seen = b""
    while not seen.endswith(b">> "):
        chunk = os.read(child.stdout.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
    elapsed = time.perf_counter() - start
    child.stdin.close()
    child.wait()
    return elapsed if seen.endswith(b">> ") else None


def piped(kov, lines):
    with tempfile.TemporaryFile() as text:
        text.write("".join("%d\n" % i for i in range(lines)).encode())
        best = None
        for _ in range(3):
            text.seek(0)
            start = time.perf_counter()
            done = subprocess.run([kov], stdin=text, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            if done.returncode != 0:
                return None
            best = elapsed if best is None else min(best, elapsed)
        return best


def main():
    kov = sys.argv[1]
    times = [first_prompt(kov) for _ in range(PROMPT_RUNS)]
    if None in times:
        print("console: no prompt seen")
        return
    print("console: start to first prompt, piped stdin (median of %d runs): %.2f ms"
          % (PROMPT_RUNS, statistics.median(times) * 1000))
    print("console: piped lines (best of 3 runs)")
    for lines in LINE_COUNTS:
        t = piped(kov, lines)
        if t is None:
            print("  %7d lines  failed" % lines)
            continue
        print("  %7d lines %8.2f s %7.2f us/line" % (lines, t, t / lines * 1e6))


main()
