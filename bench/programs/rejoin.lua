local parts, n = {}, 0
local f = assert(io.open("DATAFILE", "rb"))
for line in f:lines() do n = n + 1; parts[n] = line end
f:close()
local total = 0
for _ = 1, 20 do total = total + utf8.len(table.concat(parts)) end
print(n .. " " .. total)
