local b = {}
for i = 1, 100 do b[#b + 1] = i end
local s = 0
for k = 1, SIZE do
  local i = 1
  while i <= #b do
    s = s + b[i]
    i = i + 1
  end
end
print(s)
