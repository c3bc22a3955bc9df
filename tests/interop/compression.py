#!/usr/bin/env python3
"""compress and decompress against the standard tools.

Usage: compression.py <kov>

Our zlib and deflate output must equal Python's zlib byte for byte at every
level; our gzip output must equal zlib's own gzip writer but for the OS byte
and must pass `gzip -t`, `gzip -dc` and Python's gzip reader; our zstd
output must pass `zstd -t` and `zstd -dc`. Files written by `gzip` and
`zstd` (with a name in the header, without a content size) must decode,
and so must gzip members appended one after another.
"""
import gzip
import os
import random
import subprocess
import sys
import tempfile
import zlib

KOV = sys.argv[1]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def inputs():
    rng = random.Random(1)
    words = [b"the", b"value", b"block", b"series", b"word", b"context", b"of", b"and", b"\xc3\xa9t\xc3\xa9"]
    text = b" ".join(rng.choice(words) for _ in range(40000))
    yield "empty", b""
    yield "one byte", b"x"
    yield "short text", b"hello hello hello"
    yield "text", text
    yield "random", bytes(rng.getrandbits(8) for _ in range(70000))
    yield "runs", b"\x00" * 100000 + b"\x01" * 3
    yield "mixed", bytes(rng.getrandbits(8) for _ in range(3000)) + text[:50000]


def run_kov(source):
    with tempfile.NamedTemporaryFile("w", suffix=".kov", delete=False) as f:
        f.write("Kov []\n" + source)
        path = f.name
    try:
        done = subprocess.run([KOV, path], capture_output=True, text=True, timeout=600)
    finally:
        os.unlink(path)
    if done.returncode != 0:
        sys.exit("kov failed: " + done.stderr)
    return done.stdout.split("\n")


def literal(data):
    return "#{" + data.hex() + "}"


def tool(args, data):
    return subprocess.run(args, input=data, capture_output=True)


cases = list(inputs())
levels = {"zlib": range(1, 10), "deflate": range(1, 10), "gzip": range(1, 10), "zstd": range(1, 20)}

# One script compresses every input with every method at every level and
# at the default; each line is the hex of one result.
source = ""
order = []
for name, data in cases:
    source += "d: " + literal(data) + "\n"
    for method, levs in levels.items():
        for level in [None, *levs]:
            order.append((name, data, method, level))
            call = "compress d '%s" % method if level is None else "compress/level d '%s %d" % (method, level)
            source += "print enbase/base %s 16\n" % call
lines = run_kov(source)

for i, (name, data, method, level) in enumerate(order):
    ours = bytes.fromhex(lines[i])
    what = "%s %s level %s" % (name, method, level)
    lv = 6 if level is None else level
    if method == "zlib":
        check(ours == zlib.compress(data, lv), what + ": differs from zlib.compress")
    elif method == "deflate":
        c = zlib.compressobj(lv, zlib.DEFLATED, -15)
        check(ours == c.compress(data) + c.flush(), what + ": differs from raw deflate")
    elif method == "gzip":
        c = zlib.compressobj(lv, zlib.DEFLATED, 31)
        theirs = c.compress(data) + c.flush()
        check(ours[9] == 4 and ours[:9] + ours[10:] == theirs[:9] + theirs[10:], what + ": differs from zlib's gzip")
        check(gzip.decompress(ours) == data, what + ": gzip.decompress")
        check(tool(["gzip", "-t"], ours).returncode == 0, what + ": gzip -t")
        check(tool(["gzip", "-dc"], ours).stdout == data, what + ": gzip -dc")
    else:
        check(tool(["zstd", "-q", "-t"], ours).returncode == 0, what + ": zstd -t")
        check(tool(["zstd", "-q", "-dc"], ours).stdout == data, what + ": zstd -dc")

# Files written by the tools.
with tempfile.TemporaryDirectory() as work:
    foreign = []
    for name, data in cases:
        path = os.path.join(work, "input.txt")
        with open(path, "wb") as f:
            f.write(data)
        foreign.append((name + " gzip -9", data, "gzip", tool(["gzip", "-9", "-c", path], b"").stdout))
        subprocess.run(["gzip", "-k", "-f", path], check=True)
        with open(path + ".gz", "rb") as f:
            named = f.read()
        check(named[3] & 0x08 != 0, name + ": gzip -k wrote no name")
        foreign.append((name + " gzip -k", data, "gzip", named))
        foreign.append((name + " zstd -c file", data, "zstd", tool(["zstd", "-q", "-c", path], b"").stdout))
        foreign.append((name + " zstd from a pipe", data, "zstd", tool(["zstd", "-q", "-c"], data).stdout))
    # Members appended by the tool, as `gzip -c a > f; gzip -c b >> f`
    # writes them, read as the concatenation.
    for (first, a), (second, b) in zip(cases, cases[1:] + cases[:1]):
        paths = [os.path.join(work, n) for n in ("a", "b", "f")]
        for path, data in zip(paths, (a, b)):
            with open(path, "wb") as f:
                f.write(data)
        subprocess.run("gzip -c a > f; gzip -9 -c b >> f", shell=True, cwd=work, check=True)
        with open(paths[2], "rb") as f:
            foreign.append(("%s then %s appended by gzip" % (first, second), a + b, "gzip", f.read()))
    source = ""
    for _, _, method, packed in foreign:
        source += "print enbase/base decompress %s '%s 16\n" % (literal(packed), method)
    lines = run_kov(source)
    for i, (what, data, _, _) in enumerate(foreign):
        check(bytes.fromhex(lines[i]) == data, what + ": decoded differently")

print("%d compressions and %d foreign files checked" % (len(order), len(foreign)))
if failures:
    print("\n".join(failures))
    sys.exit(1)
