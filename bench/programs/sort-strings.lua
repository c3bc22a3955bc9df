-- Lua compares strings by their bytes: UTF-8 keeps the code point order.
local data = {}
for line in io.lines("DATAFILE") do data[#data + 1] = line end
table.sort(data)
local sum = 0
for i = 1, #data, 997 do sum = sum + utf8.len(data[i]) end
print(#data .. " " .. data[1] .. " " .. data[#data // 2 + 1] .. " " .. data[#data] .. " " .. sum)
