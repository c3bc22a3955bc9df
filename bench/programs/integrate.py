import math


def simpson(f, lo, hi, n):
    h = (hi - lo) / n
    total = f(lo) + f(hi)
    for i in range(1, n):
        x = lo + i * h
        if i % 2 == 1:
            total += 4.0 * f(x)
        else:
            total += 2.0 * f(x)
    return total * h / 3.0


def bell(x):
    return math.exp(0.0 - x * x)


def wave(x):
    return x * math.sin(x)


def rational(x):
    return 4.0 / (1.0 + x * x)


n = SIZE
print(round(simpson(bell, -3.0, 3.0, n), 9),
      round(simpson(wave, 0.0, math.pi, n), 9),
      round(simpson(rational, 0.0, 1.0, n), 9))
