limit = SIZE
flags = [True] * (limit + 1)
flags[1] = False
count = 0
i = 2
while i <= limit:
    if flags[i]:
        count += 1
        j = i * i
        while j <= limit:
            flags[j] = False
            j += i
    i += 1
print(count)
