# The data of wordcount: SIZE lines of 1 to 16 lower-case words drawn from
# a vocabulary of 20,000 (a few frequent, most rare) and separated by one
# space, sometimes two, from a fixed seed; about one word in forty holds a
# Latin-1 letter. Lower case only, so a count that folds case and one that
# does not agree.  Run as: python3 wordcount-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(5703)
letters = "abcdefghijklmnopqrstuvwxyz"
vocabulary = []
for _ in range(20000):
    word = [rng.choice(letters) for _ in range(rng.randint(2, 10))]
    if rng.random() < 0.025:
        word[rng.randrange(len(word))] = rng.choice("\u00e0\u00e9\u00ef\u00f6\u00fc\u00e7")
    vocabulary.append("".join(word))
cumulative = []
total = 0.0
for k in range(len(vocabulary)):
    total += 1 / (k + 1)
    cumulative.append(total)
with open(path, "w", encoding="utf-8") as out:
    for _ in range(size):
        words = rng.choices(vocabulary, cum_weights=cumulative, k=rng.randint(1, 16))
        out.write((" " if rng.random() < 0.9 else "  ").join(words))
        out.write("\n")
