readings = []
seed = 3
for _ in range(2000):
    seed = (seed * 75 + 74) % 65537
    readings.append(seed % 100)

rises = 0
peaks = 0
longest = 0
for _ in range(SIZE):
    run = 1
    for i in range(len(readings)):
        if i + 1 < len(readings):
            if readings[i] < readings[i + 1]:
                rises += 1
                run += 1
                if run > longest:
                    longest = run
            else:
                run = 1
            if i > 0 and readings[i] > readings[i + 1] and readings[i] > readings[i - 1]:
                peaks += 1
print(rises, peaks, longest)
