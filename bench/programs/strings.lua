local parts = {}
for i = 1, SIZE do parts[#parts + 1] = "abc" .. (i % 10) end
print(#table.concat(parts))
