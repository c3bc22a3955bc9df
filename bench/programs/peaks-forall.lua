local readings = {}
local seed = 3
for _ = 1, 2000 do
  seed = (seed * 75 + 74) % 65537
  readings[#readings + 1] = seed % 100
end

local rises, peaks, longest = 0, 0, 0
for _ = 1, SIZE do
  local run = 1
  for i = 1, #readings do
    if i < #readings then
      if readings[i] < readings[i + 1] then
        rises = rises + 1
        run = run + 1
        if run > longest then longest = run end
      else
        run = 1
      end
      if i > 1 and readings[i] > readings[i + 1] and readings[i] > readings[i - 1] then
        peaks = peaks + 1
      end
    end
  end
end
print(rises .. " " .. peaks .. " " .. longest)
