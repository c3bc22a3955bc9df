local function is_prime(n)
  if n < 2 then return false end
  local d = 2
  while d * d <= n do
    if n % d == 0 then return false end
    d = d + 1
  end
  return true
end

local count, last_prime = 0, 0
for i = 1, SIZE do
  if is_prime(i) then
    count = count + 1
    last_prime = i
  end
end
print(count .. " " .. last_prime)
