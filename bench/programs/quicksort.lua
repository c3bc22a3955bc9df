local function quicksort(b, lo, hi)
  if lo >= hi then return end
  local pivot = b[hi]
  local i = lo
  for j = lo, hi - 1 do
    if b[j] < pivot then
      b[i], b[j] = b[j], b[i]
      i = i + 1
    end
  end
  b[i], b[hi] = b[hi], b[i]
  quicksort(b, lo, i - 1)
  quicksort(b, i + 1, hi)
end

local numbers = {}
local seed = 31
for i = 1, SIZE do
  seed = (seed * 75 + 74) % 65537
  numbers[i] = seed
end
quicksort(numbers, 1, #numbers)
local ordered = true
for i = 1, #numbers - 1 do
  if numbers[i] > numbers[i + 1] then ordered = false end
end
print(tostring(ordered) .. " " .. numbers[1] .. " " .. numbers[SIZE // 2] .. " " .. numbers[#numbers])
