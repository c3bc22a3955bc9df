local function make_matrix(n, seed)
  local m = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do row[j] = (i * seed + j) % 10 end
    m[i] = row
  end
  return m
end

local function multiply_matrices(a, b)
  local n = #a
  local c = {}
  for i = 1, n do
    local row = {}
    for j = 1, n do
      local sum = 0
      for k = 1, n do sum = sum + a[i][k] * b[k][j] end
      row[j] = sum
    end
    c[i] = row
  end
  return c
end

local n = SIZE
local c = multiply_matrices(make_matrix(n, 3), make_matrix(n, 7))
local trace, total = 0, 0
for i = 1, n do
  trace = trace + c[i][i]
  for _, x in ipairs(c[i]) do total = total + x end
end
print(trace .. " " .. total)
