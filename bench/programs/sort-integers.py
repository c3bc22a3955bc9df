def run():
    with open("DATAFILE") as f:
        data = [int(x) for x in f.read().split()]
    data.sort()
    total = sum(data[i] for i in range(0, len(data), 1000))
    return len(data), data[0], data[-1], total
print(*run())
