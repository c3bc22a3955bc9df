def unique(s):
    return "".join(dict.fromkeys(s))
def keep(a, b, present):
    members = set(b)
    return "".join(dict.fromkeys(c for c in a if (c in members) == present))
def union(a, b): return unique(a + b)
def intersect(a, b): return keep(a, b, True)
def exclude(a, b): return keep(a, b, False)
def difference(a, b): return exclude(a, b) + exclude(b, a)
def digest(s):
    d = 0
    for i, c in enumerate(s, 1):
        d = (d + i * ord(c)) % 1000003
    return d
def run():
    with open("DATAFILE", encoding="utf-8") as f:
        a, b = f.read().splitlines()
    total = 0
    for _ in range(SIZE):
        total += len(unique(a)) + len(union(a, b)) + len(intersect(a, b)) + len(exclude(a, b)) + len(difference(a, b))
    return (total, digest(unique(a)), digest(union(a, b)), digest(intersect(a, b)), digest(exclude(a, b)),
            digest(difference(a, b)))
print(*run())
