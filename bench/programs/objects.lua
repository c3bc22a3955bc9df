local counter = {count = 0, total = 0, inner = {hits = 0, last = 0}}
function counter:step(n)
  self.total = self.total + n
  self.inner.hits = self.inner.hits + 1
end
for i = 1, SIZE do
  counter.count = counter.count + 1
  counter.inner.last = i % 7
  counter:step(counter.inner.last)
end
print(counter.count + counter.total + counter.inner.hits)
