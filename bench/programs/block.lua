local b = {}
for i = 1, SIZE do b[#b + 1] = i % 100 end
local s = 0
for _, x in ipairs(b) do s = s + x end
print(s)
