#!/usr/bin/env python3
"""JSON speed: load-json and to-json against python3's json.loads and
json.dumps on the same generated document.

    json-speed.py KOV [SIZE]

Generates about SIZE bytes (default 10,000,000) of JSON with a fixed seed:
an array of objects holding strings (some with escapes and non-ASCII
text), integers, floats, logic values, nulls and nested arrays. Each side
reads the text once and writes the value back; the best of three runs of
each is shown in seconds of wall time, with the ratio Kov/python."""
import json
import os
import random
import subprocess
import sys
import tempfile
import time

kov = os.path.abspath(sys.argv[1])
size = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
rng = random.Random(7)
WORDS = ['alpha', 'beta', 'gamma', 'delta', 'caf\u00e9', 'na\u00efve', 'line\nbreak', 'tab\there', 'quote"d',
         '\u263a smile', 'path/to/x']


def record(i):
    return {
        'id': i,
        'name': ' '.join(rng.choice(WORDS) for _ in range(rng.randrange(1, 4))),
        'score': rng.uniform(-1000, 1000),
        'count': rng.randrange(-2 ** 31, 2 ** 31),
        'active': rng.random() < 0.5,
        'note': None,
        'tags': [rng.choice(WORDS) for _ in range(rng.randrange(0, 5))],
        'matrix': [[rng.randrange(100) for _ in range(3)] for _ in range(rng.randrange(0, 3))],
        'child': {'x': rng.random(), 'y': [True, False, None]},
    }


doc = []
length = 0
while length < size:
    r = record(len(doc))
    length += len(json.dumps(r)) + 1
    doc.append(r)
text = json.dumps(doc)

work = tempfile.mkdtemp()
path = os.path.join(work, 'doc.json')
with open(path, 'w', encoding='utf-8') as f:
    f.write(text)


def best(fn):
    times = []
    for _ in range(3):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


py_load = best(lambda: json.loads(text))
value = json.loads(text)
py_dump = best(lambda: json.dumps(value))

script = os.path.join(work, 'bench.kov')
with open(script, 'w') as f:
    f.write('''Kov []
s: read %doc.json
best-load: best-write: none
loop 3 [
    t: now/precise v: load-json s d: to float! difference now/precise t
    best-load: either best-load [min best-load d] [d]
    t: now/precise j: to-json v d: to float! difference now/precise t
    best-write: either best-write [min best-write d] [d]
]
print [best-load best-write length? v]
''')
out = subprocess.run([kov, script], cwd=work, capture_output=True, check=True).stdout.decode().split()
kov_load, kov_dump, n = float(out[0]), float(out[1]), int(out[2])
os.remove(script)
os.remove(path)
os.rmdir(work)
if n != len(doc):
    sys.exit('load-json read %d records, python %d' % (n, len(doc)))
print('JSON, %.1f MB, %d records (seconds, best of 3)' % (len(text) / 1e6, len(doc)))
print('%-10s %10s %10s %8s' % ('', 'kov', 'python3', 'ratio'))
print('%-10s %10.3f %10.3f %8.1f' % ('load-json', kov_load, py_load, kov_load / py_load))
print('%-10s %10.3f %10.3f %8.1f' % ('to-json', kov_dump, py_dump, kov_dump / py_dump))
