local names = {"alpha", "beta", "gamma", "delta"}
local parts = {}
for i = 1, SIZE do
  if i % 5 == 0 then
    parts[#parts + 1] = "#note 12 skipped;"
  else
    parts[#parts + 1] = string.format("k%d=%s %d %s;", i % 10, names[i % 4 + 1], i % 1000, names[i % 3 + 1])
  end
end
local text = table.concat(parts)
local words, numbers, total = 0, 0, 0
for record in text:gmatch("([^;]*);") do
  if record:sub(1, 1) ~= "#" then
    local body = record:match("=(.*)")
    for t in body:gmatch("%w+") do
      if t:match("^%d+$") then
        numbers = numbers + 1
        total = total + tonumber(t)
      else
        words = words + 1
      end
    end
  end
end
print(words .. " " .. numbers .. " " .. total)
