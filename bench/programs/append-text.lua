local out = {}
for i = 1, SIZE do
  out[#out + 1] = tostring(i)
  out[#out + 1] = ","
  out[#out + 1] = tostring(i % 1000 * i % 1000)
  out[#out + 1] = ","
  out[#out + 1] = i % 2 == 1 and "odd" or "even"
  out[#out + 1] = "\n"
end
local text = table.concat(out)
print(#text)
