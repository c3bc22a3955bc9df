# The data of tokens: SIZE lines of a small programming language's source
# (assignments of arithmetic over names and numbers, calls, comparisons),
# from a fixed seed.  Run as: python3 tokens-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(2718)
names = ["total", "count", "x", "y1", "index", "item_size", "max_len", "width", "height", "tmp"]
operators = ["+", "-", "*", "/", "<", "==", "<="]


def operand():
    r = rng.random()
    if r < 0.4:
        return str(rng.randint(0, 99999))
    if r < 0.5:
        return "%s(%s)" % (rng.choice(names), rng.choice(names))
    return rng.choice(names)


with open(path, "w", encoding="ascii") as out:
    for _ in range(size):
        terms = [operand()]
        for _ in range(rng.randint(0, 4)):
            terms.append(rng.choice(operators))
            terms.append(operand())
        spacing = " " if rng.random() < 0.8 else ""
        out.write("%s = %s;\n" % (rng.choice(names), spacing.join(terms)))
