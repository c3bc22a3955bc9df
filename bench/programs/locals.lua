local function weigh(a, b)
  local t = a * 3
  local u = t + b
  if u > 20 then return u - 20 end
  return u
end
local function tally(n)
  local acc = 0
  for i = 1, n do acc = acc + i end
  return acc
end
local function step(i)
  local k = i % 10
  local m = weigh(k, i % 7)
  return k + m + tally(i % 4)
end
local s = 0
for i = 1, SIZE do s = s + step(i) end
print(s)
