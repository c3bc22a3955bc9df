def make_tree(depth):
    node = []
    if depth > 0:
        node.append(make_tree(depth - 1))
        node.append(make_tree(depth - 1))
    return node


def check(tree):
    if not tree:
        return 1
    return 1 + check(tree[0]) + check(tree[1])


max_depth = SIZE
stretch = check(make_tree(max_depth + 1))
long_lived = make_tree(max_depth)
total = 0
d = 4
while d <= max_depth:
    iterations = 2 ** (max_depth - d + 4)
    for _ in range(iterations):
        total += check(make_tree(d))
    d += 2
print(stretch, total, check(long_lived))
