local lines = {}
for i = 1, SIZE do
  lines[#lines + 1] = "line " .. i .. ": value=" .. i * 3 .. " mod=" .. i % 7 .. "\n"
end
local text = table.concat(lines)
print(#lines .. " " .. #text)
