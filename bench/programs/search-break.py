readings = []
seed = 5
for _ in range(1000):
    seed = (seed * 75 + 74) % 65537
    readings.append(seed % 10000)

found = 0
misses = 0
total = 0
for query in range(1, SIZE + 1):
    limit = query * 37 % 1000 + 9000
    position = 0
    hit = None
    for r in readings:
        position += 1
        if r > limit:
            hit = r
            break
    if hit is not None:
        found += 1
        total = (total + position) % 1000000
    else:
        misses += 1
print(found, misses, total)
