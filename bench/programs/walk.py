def run():
    b = []
    for i in range(1, 101):
        b.append(i)
    s = 0
    for k in range(SIZE):
        i = 1
        while i <= len(b):
            s = s + b[i - 1]
            i = i + 1
    return s
print(run())
