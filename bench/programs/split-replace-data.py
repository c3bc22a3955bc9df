# The data of split-replace: SIZE lines of four comma-separated fields, a
# name with an underscore between its two parts, a city, an amount in whole
# units and a date written year-month-day, from a fixed seed.
#   Run as: python3 split-replace-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(4411)
first = ["anna", "bjorn", "carla", "dmitri", "elena", "farid", "greta", "hugo", "ines", "jonas"]
last = ["berg", "costa", "dahl", "evans", "fischer", "garcia", "holm", "ivanov", "jensen", "kowalski"]
cities = ["oslo", "lima", "cairo", "perth", "quito", "riga", "seoul", "tunis"]
with open(path, "w", encoding="utf-8") as out:
    for _ in range(size):
        out.write("%s_%s,%s,%d,%04d-%02d-%02d\n" % (
            rng.choice(first), rng.choice(last), rng.choice(cities), rng.randint(1, 9999),
            rng.randint(2019, 2024), rng.randint(1, 12), rng.randint(1, 28)))
