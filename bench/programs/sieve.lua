local limit = SIZE
local flags = {}
for i = 1, limit do flags[i] = true end
flags[1] = false
local count = 0
local i = 2
while i <= limit do
  if flags[i] then
    count = count + 1
    local j = i * i
    while j <= limit do
      flags[j] = false
      j = j + i
    end
  end
  i = i + 1
end
print(count)
