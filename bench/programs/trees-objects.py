class Node:
    def __init__(self, left, right):
        self.left = left
        self.right = right


def make_tree(depth):
    if depth == 0:
        return Node(None, None)
    return Node(make_tree(depth - 1), make_tree(depth - 1))


def check(tree):
    if tree.left is None:
        return 1
    return 1 + check(tree.left) + check(tree.right)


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
