class Stack:
    def __init__(self):
        self.items = []

    def push(self, x):
        self.items.append(x)

    def pop(self):
        return self.items.pop()

    def size(self):
        return len(self.items)


def sum_stack(n):
    s = Stack()
    for i in range(1, n + 1):
        s.push(i * 3)
    total = 0
    while s.size() > 0:
        total = total + s.pop()
    return total


total = 0
for i in range(1, SIZE + 1):
    total = (total + sum_stack(i % 10 + 1)) % 100003
print(total)
