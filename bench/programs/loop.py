def run():
    s = 0
    for i in range(1, SIZE + 1):
        s = s + (i % 7) * 3
    return s
print(run())
