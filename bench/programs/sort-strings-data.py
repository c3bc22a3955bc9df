# The data of sort-strings: SIZE words of 3 to 12 lower-case letters, one a
# line, from a fixed seed; about one in twenty holds a Latin-1 letter, and
# some words repeat. Lower-case letters only, so that an order that folds
# case and one that does not agree.  Run as: python3 sort-strings-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(57)
letters = "abcdefghijklmnopqrstuvwxyz"
accented = "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ"
words = []
for _ in range(size):
    if words and rng.random() < 0.1:
        words.append(rng.choice(words))
        continue
    word = [rng.choice(letters) for _ in range(rng.randint(3, 12))]
    if rng.random() < 0.05:
        word[rng.randrange(len(word))] = rng.choice(accented)
    words.append("".join(word))
with open(path, "w", encoding="utf-8") as out:
    out.write("\n".join(words))
    out.write("\n")
