local data = {}
local seed = 1
for _ = 1, 500 do
  seed = (seed * 1103 + 12345) % 65536
  data[#data + 1] = seed
end
local function by_last_digit(a, b)
  if a % 10 == b % 10 then return a < b end
  return a % 10 < b % 10
end
local s = 0
for _ = 1, SIZE do
  local sorted = table.move(data, 1, #data, 1, {})
  table.sort(sorted, by_last_digit)
  s = s + sorted[1] + sorted[250] + sorted[#sorted]
end
print(s)
