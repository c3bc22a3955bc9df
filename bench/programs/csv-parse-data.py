# The data of csv-parse: SIZE lines of comma-separated fields, some of them
# quoted and holding commas, some empty, from a fixed seed.
#   Run as: python3 csv-parse-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(1618)
words = ["north", "south", "east", "west", "red", "green", "blue", "small", "large", "box", "crate", "bag"]
with open(path, "w", encoding="ascii") as out:
    for i in range(size):
        fields = [str(i + 1)]
        for _ in range(rng.randint(3, 7)):
            r = rng.random()
            if r < 0.3:
                fields.append(str(rng.randint(0, 999)))
            elif r < 0.4:
                fields.append("")
            elif r < 0.6:
                fields.append('"%s, %s"' % (rng.choice(words), rng.choice(words)))
            else:
                fields.append(rng.choice(words))
        out.write(",".join(fields) + "\n")
