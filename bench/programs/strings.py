def run():
    s = ""
    for i in range(1, SIZE + 1):
        s += "abc"
        s += str(i % 10)
    return len(s)
print(run())
