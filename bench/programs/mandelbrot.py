size = SIZE
limit = 50
inside = 0
total = 0
for py in range(1, size + 1):
    ci = 2.0 * (py - 1) / size - 1.0
    for px in range(1, size + 1):
        cr = 2.0 * (px - 1) / size - 1.5
        zr = 0.0
        zi = 0.0
        i = 0
        while i < limit and zr * zr + zi * zi <= 4.0:
            t = zr * zr - zi * zi + cr
            zi = 2.0 * zr * zi + ci
            zr = t
            i += 1
        if i == limit:
            inside += 1
        total += i
print(inside, total)
