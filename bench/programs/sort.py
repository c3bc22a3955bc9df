from functools import cmp_to_key
def by_last_digit(a, b):
    if a % 10 == b % 10:
        return -1 if a < b else (1 if a > b else 0)
    return -1 if a % 10 < b % 10 else 1
def run():
    data = []
    seed = 1
    for _ in range(500):
        seed = (seed * 1103 + 12345) % 65536
        data.append(seed)
    key = cmp_to_key(by_last_digit)
    s = 0
    for _ in range(SIZE):
        ordered = sorted(data, key=key)
        s = s + ordered[0] + ordered[249] + ordered[-1]
    return s
print(run())
