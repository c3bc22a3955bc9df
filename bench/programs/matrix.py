def make_matrix(n, seed):
    m = []
    for i in range(1, n + 1):
        row = []
        for j in range(1, n + 1):
            row.append((i * seed + j) % 10)
        m.append(row)
    return m


def multiply_matrices(a, b):
    n = len(a)
    c = []
    for i in range(n):
        row = []
        for j in range(n):
            total = 0
            for k in range(n):
                total += a[i][k] * b[k][j]
            row.append(total)
        c.append(row)
    return c


n = SIZE
c = multiply_matrices(make_matrix(n, 3), make_matrix(n, 7))
trace = 0
total = 0
for i in range(n):
    trace += c[i][i]
    for x in c[i]:
        total += x
print(trace, total)
