class Inner:
    def __init__(self):
        self.hits = 0
        self.last = 0
class Counter:
    def __init__(self):
        self.count = 0
        self.total = 0
        self.inner = Inner()
    def step(self, n):
        self.total = self.total + n
        self.inner.hits = self.inner.hits + 1
def run():
    counter = Counter()
    for i in range(1, SIZE + 1):
        counter.count = counter.count + 1
        counter.inner.last = i % 7
        counter.step(counter.inner.last)
    return counter.count + counter.total + counter.inner.hits
print(run())
