local counts, words, distinct = {}, 0, 0
local f = assert(io.open("DATAFILE", "rb"))
for line in f:lines() do
  local pos = 1
  while true do
    local s = string.find(line, " ", pos, true)
    local word = string.sub(line, pos, (s or 0) - 1)
    words = words + 1
    local c = counts[word]
    if not c then distinct = distinct + 1 end
    counts[word] = (c or 0) + 1
    if not s then break end
    pos = s + 1
  end
end
f:close()
print(words .. " " .. distinct .. " " .. counts["pch"])
