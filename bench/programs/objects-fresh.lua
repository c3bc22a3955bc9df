local function make_stack()
  local s = {items = {}}
  function s.push(self, x) self.items[#self.items + 1] = x end
  function s.pop(self)
    local top = self.items[#self.items]
    self.items[#self.items] = nil
    return top
  end
  function s.size(self) return #self.items end
  return s
end

local function sum_stack(n)
  local s = make_stack()
  for i = 1, n do s:push(i * 3) end
  local sum = 0
  while s:size() > 0 do sum = sum + s:pop() end
  return sum
end

local total = 0
for i = 1, SIZE do total = (total + sum_stack(i % 10 + 1)) % 100003 end
print(total)
