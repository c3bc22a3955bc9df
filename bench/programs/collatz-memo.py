import sys

sys.setrecursionlimit(10000)
known = None


def steps(n):
    if n == 1:
        return 0
    s = known.get(n)
    if s:
        return s
    s = 1 + steps(n // 2 if n % 2 == 0 else 3 * n + 1)
    known[n] = s
    return s


# Four rounds, each with a new dictionary.
for _ in range(4):
    known = {}
    longest = 0
    best = 0
    for n in range(1, SIZE + 1):
        s = steps(n)
        if s > longest:
            longest = s
            best = n
print(best, longest, len(known))
