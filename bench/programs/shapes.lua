local Shape = {name = "shape"}
Shape.__index = Shape
function Shape:area() return 0 end
function Shape:bigger(other) return self:area() > other:area() end

local function kind(name)
  local k = setmetatable({name = name}, Shape)
  k.__index = k
  return k
end

local Rect = kind("rect")
function Rect.new(w, h) return setmetatable({w = w, h = h}, Rect) end
function Rect:area() return self.w * self.h end

local Square = kind("square")
function Square.new(side) return setmetatable({side = side}, Square) end
function Square:area() return self.side * self.side end

local Triangle = kind("triangle")
function Triangle.new(base, height) return setmetatable({base = base, height = height}, Triangle) end
function Triangle:area() return self.base * self.height // 2 end

local shapes = {}
for i = 1, 300 do
  if i % 3 == 0 then
    shapes[#shapes + 1] = Rect.new(i % 13 + 1, i % 7 + 1)
  elseif i % 3 == 1 then
    shapes[#shapes + 1] = Square.new(i % 11 + 1)
  else
    shapes[#shapes + 1] = Triangle.new((i % 5 + 1) * 2, i % 9 + 1)
  end
end

local total, wins = 0, 0
for _ = 1, SIZE do
  local previous = shapes[#shapes]
  for _, s in ipairs(shapes) do
    total = (total + s:area()) % 100000
    if s:bigger(previous) then wins = wins + 1 end
    previous = s
  end
end
print(total .. " " .. wins)
