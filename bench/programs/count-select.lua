local function split(line, separator)
  local fields, pos = {}, 1
  while true do
    local s = string.find(line, separator, pos, true)
    if not s then
      fields[#fields + 1] = string.sub(line, pos)
      return fields
    end
    fields[#fields + 1] = string.sub(line, pos, s - 1)
    pos = s + 1
  end
end

local counts, words, distinct = {}, 0, 0
for line in io.lines("DATAFILE") do
  for _, word in ipairs(split(line, " ")) do
    words = words + 1
    local n = counts[word]
    if n then
      counts[word] = n + 1
    else
      counts[word] = 1
      distinct = distinct + 1
    end
  end
end
print(words .. " " .. distinct .. " " .. counts["pch"])
