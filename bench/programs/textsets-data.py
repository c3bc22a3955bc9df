# The data of textsets: two lines of 100,000 characters each, from a fixed
# seed, drawn from overlapping pools of about 2,400 characters: digits,
# lower-case Latin, Latin-1, Greek and Cyrillic letters and CJK ideographs.
# Only caseless or lower-case characters, and no two that fold alike, so
# that set operations that fold case and ones that do not agree.
# Run as: python3 textsets-data.py FILE SIZE (SIZE is not used: the data
# is the same at every size).
import random
import sys

path = sys.argv[1]
rng = random.Random(57)
pool = list("0123456789abcdefghijklmnopqrstuvwxyz")
pool += [chr(c) for c in range(0xE0, 0xFF) if c != 0xF7]            # à .. þ, without ÷
pool += [chr(c) for c in range(0x3B1, 0x3CA) if c != 0x3C2]         # α .. ω, without final sigma
pool += [chr(c) for c in range(0x430, 0x450)]                       # а .. я
pool += [chr(c) for c in range(0x4E00, 0x4E00 + 2300)]              # CJK ideographs
half = len(pool) // 2
first, second = pool[:half + half // 2], pool[half // 2:]
with open(path, "w", encoding="utf-8") as out:
    out.write("".join(rng.choice(first) for _ in range(100000)) + "\n")
    out.write("".join(rng.choice(second) for _ in range(100000)) + "\n")
