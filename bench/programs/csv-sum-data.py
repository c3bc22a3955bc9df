# The data of csv-sum: a header line and SIZE rows of six fields (an id, a
# name, a quantity, a price in cents, a city and a comment that is quoted
# when it holds a comma, a space or a quote), from a fixed seed.
#   Run as: python3 csv-sum-data.py FILE SIZE
import csv
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(5702)
names = ["anna", "bert", "carla", "dmitri", "eve", "fran\u00e7ois", "g\u00fcnter", "hana"]
cities = ["Oslo", "Lima", "Kyoto", "Accra", "Quito", "Perth"]
notes = ["", "ok", "late, again", 'said "fine"', "two words", "none"]
with open(path, "w", encoding="utf-8", newline="") as out:
    w = csv.writer(out, lineterminator="\n")
    w.writerow(["id", "name", "qty", "cents", "city", "note"])
    for i in range(size):
        w.writerow([i, rng.choice(names), rng.randrange(1, 1000), rng.randrange(1, 5000),
                    rng.choice(cities), rng.choice(notes)])
