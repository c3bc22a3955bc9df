# The data of json-trip: an array of SIZE records of strings (some with
# escapes and non-ASCII letters), integers, two-decimal floats, logic
# values, nulls and nested arrays and objects, from a fixed seed. The
# floats have two decimals and whole numbers stay within 32 bits, so every
# peer writes the same text back.  Run as: python3 json-trip-data.py FILE SIZE
import json
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(5701)
words = ["alpha", "beta", "gamma", "delta", "caf\u00e9", "na\u00efve", "line\nbreak", "tab\there",
         'quote"d', "back\\slash", "\u263a smile", "path/to/x", "\u00fcber", "omega"]


def record(i):
    return {
        "id": i,
        "name": " ".join(rng.choice(words) for _ in range(rng.randrange(1, 4))),
        "score": rng.randrange(-100000, 100000) / 100,
        "count": rng.randrange(-2 ** 31, 2 ** 31),
        "active": rng.random() < 0.5,
        "note": None,
        "tags": [rng.choice(words) for _ in range(rng.randrange(0, 5))],
        "matrix": [[rng.randrange(100) for _ in range(3)] for _ in range(rng.randrange(0, 3))],
        "child": {"x": rng.randrange(1000) / 8, "y": [True, False, None]},
    }


with open(path, "w", encoding="utf-8") as out:
    out.write(json.dumps([record(i) for i in range(size)], ensure_ascii=False, separators=(",", ":")))
