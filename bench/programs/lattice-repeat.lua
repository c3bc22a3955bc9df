local radius = SIZE
local inside, on_diagonal = 0, 0
for x = 1, radius do
  for y = 1, radius do
    if x * x + y * y <= radius * radius then
      inside = inside + 1
      if x == y then on_diagonal = on_diagonal + 1 end
    end
  end
end
print(inside .. " " .. on_diagonal .. " " .. inside * 4 + radius * 4 + 1)
