local function vector(x, y) return {x = x, y = y} end
local function add_vectors(a, b) return vector(a.x + b.x, a.y + b.y) end
local function scale_vector(v, k) return vector(v.x * k, v.y * k) end
local function dot(a, b) return a.x * b.x + a.y * b.y end

local position = vector(0, 0)
local total = 0
for i = 1, SIZE do
  local step = scale_vector(vector(i % 7 - 3, i % 5 - 2), 2)
  position = add_vectors(position, step)
  total = (total + dot(step, step)) % 1000
end
print(position.x .. " " .. position.y .. " " .. total)
