def run():
    b = []
    for i in range(1, SIZE + 1):
        b.append(i % 100)
    s = 0
    for x in b:
        s = s + x
    return s
print(run())
