local function merge_sort(b)
  if #b < 2 then return b end
  local half = #b // 2
  local left = merge_sort(table.move(b, 1, half, 1, {}))
  local right = merge_sort(table.move(b, half + 1, #b, 1, {}))
  local result = {}
  local i, j = 1, 1
  while i <= #left and j <= #right do
    if left[i] <= right[j] then
      result[#result + 1] = left[i]
      i = i + 1
    else
      result[#result + 1] = right[j]
      j = j + 1
    end
  end
  table.move(left, i, #left, #result + 1, result)
  table.move(right, j, #right, #result + 1, result)
  return result
end

local numbers = {}
local seed = 37
for i = 1, SIZE do
  seed = (seed * 75 + 74) % 65537
  numbers[i] = seed
end
local sorted = merge_sort(numbers)
print(#sorted .. " " .. sorted[1] .. " " .. sorted[SIZE // 2] .. " " .. sorted[#sorted])
