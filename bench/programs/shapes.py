class Shape:
    name = "shape"

    def area(self):
        return 0

    def bigger(self, other):
        return self.area() > other.area()


class Rect(Shape):
    name = "rect"

    def __init__(self, w, h):
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h


class Square(Shape):
    name = "square"

    def __init__(self, side):
        self.side = side

    def area(self):
        return self.side * self.side


class Triangle(Shape):
    name = "triangle"

    def __init__(self, base, height):
        self.base = base
        self.height = height

    def area(self):
        return self.base * self.height // 2


shapes = []
for i in range(1, 301):
    if i % 3 == 0:
        shapes.append(Rect(i % 13 + 1, i % 7 + 1))
    elif i % 3 == 1:
        shapes.append(Square(i % 11 + 1))
    else:
        shapes.append(Triangle((i % 5 + 1) * 2, i % 9 + 1))

total = 0
wins = 0
for _ in range(SIZE):
    previous = shapes[-1]
    for s in shapes:
        total = (total + s.area()) % 100000
        if s.bigger(previous):
            wins += 1
        previous = s
print(total, wins)
