# The data of rejoin: SIZE short strings, one a line: a word of 1 to 12
# letters and digits, from a fixed seed; about one in thirty holds a
# Latin-1 letter.  Run as: python3 rejoin-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(5704)
chars = "abcdefghijklmnopqrstuvwxyz0123456789"
with open(path, "w", encoding="utf-8") as out:
    for _ in range(size):
        word = [rng.choice(chars) for _ in range(rng.randint(1, 12))]
        if rng.random() < 0.033:
            word[rng.randrange(len(word))] = "\u00e9"
        out.write("".join(word))
        out.write("\n")
