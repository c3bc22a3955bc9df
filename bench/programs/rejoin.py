def run():
    with open("DATAFILE", encoding="utf-8") as f:
        parts = f.read().splitlines()
    total = 0
    for _ in range(20):
        total += len("".join(parts))
    return len(parts), total
print(*run())
