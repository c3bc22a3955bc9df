local data = {}
for line in io.lines("DATAFILE") do data[#data + 1] = tonumber(line) end
table.sort(data)
local sum = 0
for i = 1, #data, 1000 do sum = sum + data[i] end
print(#data .. " " .. data[1] .. " " .. data[#data] .. " " .. sum)
