longest = 0
best = 0
total = 0
n = 1
while n <= SIZE:
    x = n
    steps = 0
    while x != 1:
        if x % 2 == 0:
            x = x // 2
        else:
            x = 3 * x + 1
        steps += 1
    total += steps
    if steps > longest:
        longest = steps
        best = n
    n += 1
print(best, longest, total)
