local longest, best, total = 0, 0, 0
local n = 1
while n <= SIZE do
  local x = n
  local steps = 0
  while x ~= 1 do
    if x % 2 == 0 then
      x = x // 2
    else
      x = 3 * x + 1
    end
    steps = steps + 1
  end
  total = total + steps
  if steps > longest then
    longest = steps
    best = n
  end
  n = n + 1
end
print(best .. " " .. longest .. " " .. total)
