local known, count = {}, 0

local function steps(n)
  if n == 1 then return 0 end
  local s = known[n]
  if s then return s end
  s = 1 + steps(n % 2 == 0 and n // 2 or 3 * n + 1)
  known[n] = s
  count = count + 1
  return s
end

-- Four rounds, each with a new table.
local longest, best
for _ = 1, 4 do
  known, count = {}, 0
  longest, best = 0, 0
  for n = 1, SIZE do
    local s = steps(n)
    if s > longest then
      longest = s
      best = n
    end
  end
end
print(best .. " " .. longest .. " " .. count)
