def scale(x, k=None):
    return x * k if k is not None else x
def add3(a, b, c):
    return a + b + c
def run():
    s = 0
    for i in range(1, SIZE + 1):
        s = s + add3(scale(i % 10), scale(i % 10, 2), 1)
    return s
print(run())
