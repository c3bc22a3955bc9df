# The data of sort-integers: SIZE integers below 1,000,000, one a line,
# from a fixed seed.  Run as: python3 sort-integers-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(57)
with open(path, "w") as out:
    out.write("\n".join(str(rng.randrange(1000000)) for _ in range(size)))
    out.write("\n")
