#!/usr/bin/env python3
"""The start-up row of `make bench`: the time from process start to exit of
`kov` on a script holding only `Kov [] print 1`, beside `python3 -c pass`
and `lua5.4 -e ''` in the same run: the median of 50 runs each of the wall
time and of the processor time (user and system, from the child's resource
usage: the time the machine spent, which a second thread hides from the
wall clock), and the peak resident set size of the child, with the ratios
Kov/peer. Python is the interpreter itself (sys.executable), not a
launcher in front of it.

The peak comes from GNU time's report of its child: a child forked from
this script would count the script's own pages, which it holds until it
execs, in its peak."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = 50


def measure(argv):
    times, cpu, peak = [], [], 0
    for _ in range(RUNS):
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            try:
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        _, status, usage = os.wait4(pid, 0)
        times.append(time.perf_counter() - start)
        cpu.append(usage.ru_utime + usage.ru_stime)
        if os.waitstatus_to_exitcode(status) != 0:
            return None
    for _ in range(5):
        out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        peak = max(peak, int(out.stderr.strip().splitlines()[-1]))  # kilobytes
    return statistics.median(times) * 1000, statistics.median(cpu) * 1000, peak / 1024


def main():
    kov = sys.argv[1]
    with tempfile.NamedTemporaryFile("w", suffix=".kov", delete=False) as f:
        f.write("Kov []\nprint 1\n")
        script = f.name
    try:
        python = sys.executable or "python3"
        rows = [("kov", [kov, script]), ("python3", [python, "-c", "pass"]), ("lua5.4", ["lua5.4", "-e", ""])]
        results = {}
        print("start-up (median of %d runs: wall, processor; peak RSS)" % RUNS)
        for name, argv in rows:
            if not shutil.which(argv[0]):
                print("  %-8s not installed" % name)
                continue
            results[name] = measure(argv)
            if results[name] is None:
                print("  %-8s failed" % name)
                continue
            ms, cpu, mb = results[name]
            line = "  %-8s %7.2f ms wall %7.2f ms cpu %7.1f MB" % (name, ms, cpu, mb)
            if name != "kov" and results.get("kov"):
                k = results["kov"]
                line += "   kov/%s: wall %.2f, cpu %.2f, RSS %.2f" % (name, k[0] / ms, k[1] / cpu if cpu else 0, k[2] / mb)
            print(line)
    finally:
        os.unlink(script)


main()
