import sys
sys.setrecursionlimit(10000)
def make_tree(d):
    return (make_tree(d - 1), make_tree(d - 1)) if d else (None, None)
def check(t):
    left, right = t
    return 1 if left is None else 1 + check(left) + check(right)
def run():
    max_depth = SIZE
    stretch = check(make_tree(max_depth + 1))
    long_lived = make_tree(max_depth)
    total = 0
    iterations = 2 ** (max_depth - 2)
    d = 4
    while d <= max_depth:
        for _ in range(iterations):
            total += check(make_tree(d))
        iterations //= 4
        d += 2
    return stretch, total, check(long_lived)
print(*run())
