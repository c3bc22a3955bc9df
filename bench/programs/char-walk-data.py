# The data of char-walk: SIZE lines of prose-like ASCII text, words of
# lower-case letters (a few capitalised), numbers, commas and full stops,
# from a fixed seed.  Run as: python3 char-walk-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(1999)
letters = "etaoinshrdlcumwfgypbvkjxqz"
weights = [13, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1]
with open(path, "w", encoding="ascii") as out:
    for _ in range(size):
        words = []
        for _ in range(rng.randint(3, 12)):
            r = rng.random()
            if r < 0.08:
                words.append(str(rng.randint(1, 5000)))
            else:
                word = "".join(rng.choices(letters, weights, k=rng.randint(1, 9)))
                words.append(word.capitalize() if r < 0.15 else word)
            if rng.random() < 0.1:
                words[-1] += ","
        out.write(" ".join(words) + ".\n")
