local function scale(x, k) if k then return x * k end return x end
local function add3(a, b, c) return a + b + c end
local s = 0
for i = 1, SIZE do s = s + add3(scale(i % 10), scale(i % 10, 2), 1) end
print(s)
