local function a(i, j)
  return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)
end

local function times_a(v)
  local n = #v
  local result = {}
  for i = 1, n do
    local sum = 0.0
    for j = 1, n do sum = sum + a(i - 1, j - 1) * v[j] end
    result[i] = sum
  end
  return result
end

local function times_a_transposed(v)
  local n = #v
  local result = {}
  for i = 1, n do
    local sum = 0.0
    for j = 1, n do sum = sum + a(j - 1, i - 1) * v[j] end
    result[i] = sum
  end
  return result
end

local function times_ata(v) return times_a_transposed(times_a(v)) end

local n = SIZE
local u = {}
for i = 1, n do u[i] = 1.0 end
local v
for _ = 1, 10 do
  v = times_ata(u)
  u = times_ata(v)
end
local vbv, vv = 0.0, 0.0
for i = 1, n do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
local s = string.format("%.9f", math.sqrt(vbv / vv)):gsub("0+$", "")
print(s)
