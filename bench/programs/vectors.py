class Vector:
    def __init__(self, x, y):
        self.x = x
        self.y = y


def add_vectors(a, b):
    return Vector(a.x + b.x, a.y + b.y)


def scale_vector(v, k):
    return Vector(v.x * k, v.y * k)


def dot(a, b):
    return a.x * b.x + a.y * b.y


position = Vector(0, 0)
total = 0
for i in range(1, SIZE + 1):
    step = scale_vector(Vector(i % 7 - 3, i % 5 - 2), 2)
    position = add_vectors(position, step)
    total = (total + dot(step, step)) % 1000
print(position.x, position.y, total)
