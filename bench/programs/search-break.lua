local readings = {}
local seed = 5
for _ = 1, 1000 do
  seed = (seed * 75 + 74) % 65537
  readings[#readings + 1] = seed % 10000
end

local found, misses, total = 0, 0, 0
for query = 1, SIZE do
  local limit = query * 37 % 1000 + 9000
  local position = 0
  local hit = nil
  for _, r in ipairs(readings) do
    position = position + 1
    if r > limit then
      hit = r
      break
    end
  end
  if hit then
    found = found + 1
    total = (total + position) % 1000000
  else
    misses = misses + 1
  end
end
print(found .. " " .. misses .. " " .. total)
