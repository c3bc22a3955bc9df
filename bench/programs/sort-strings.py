def run():
    with open("DATAFILE", encoding="utf-8") as f:
        data = f.read().splitlines()
    data.sort()
    total = sum(len(data[i]) for i in range(0, len(data), 997))
    return len(data), data[0], data[len(data) // 2], data[-1], total
print(*run())
