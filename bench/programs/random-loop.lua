local seed = 42
local position, lowest, highest, crossings = 0, 0, 0, 0
for _ = 1, SIZE do
  seed = (seed * 75 + 74) % 65537
  if seed < 32768 then
    position = position + 1
  else
    position = position - 1
  end
  if position == 0 then crossings = crossings + 1 end
  if position < lowest then lowest = position end
  if position > highest then highest = position end
end
print(position .. " " .. lowest .. " " .. highest .. " " .. crossings)
