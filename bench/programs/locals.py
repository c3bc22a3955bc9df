def weigh(a, b):
    t = a * 3
    u = t + b
    return u - 20 if u > 20 else u
def tally(n):
    acc = 0
    for i in range(1, n + 1):
        acc = acc + i
    return acc
def step(i):
    k = i % 10
    m = weigh(k, i % 7)
    return k + m + tally(i % 4)
def run():
    s = 0
    for i in range(1, SIZE + 1):
        s = s + step(i)
    return s
print(run())
