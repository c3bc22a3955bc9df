local size = SIZE
local limit = 50
local inside, total = 0, 0
for py = 1, size do
  local ci = 2.0 * (py - 1) / size - 1.0
  for px = 1, size do
    local cr = 2.0 * (px - 1) / size - 1.5
    local zr, zi = 0.0, 0.0
    local i = 0
    while i < limit and zr * zr + zi * zi <= 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      i = i + 1
    end
    if i == limit then inside = inside + 1 end
    total = total + i
  end
end
print(inside .. " " .. total)
