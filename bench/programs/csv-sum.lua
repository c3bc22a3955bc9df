-- A CSV reader of its own (Lua has none): quoted fields may hold commas,
-- line ends and doubled quotes.
local find, sub = string.find, string.sub

local function read_rows(text)
  local rows, n = {}, 0
  local pos, len = 1, #text
  while pos <= len do
    local row, m = {}, 0
    while true do
      local field
      if sub(text, pos, pos) == '"' then
        local parts, k, i = {}, 0, pos + 1
        while true do
          local q = find(text, '"', i, true)
          k = k + 1; parts[k] = sub(text, i, q - 1)
          if sub(text, q + 1, q + 1) == '"' then
            k = k + 1; parts[k] = '"'
            i = q + 2
          else
            pos = q + 1
            break
          end
        end
        field = table.concat(parts)
      else
        local s, e = find(text, "^[^,\r\n]*", pos)
        field = sub(text, s, e)
        pos = e + 1
      end
      m = m + 1; row[m] = field
      local c = sub(text, pos, pos)
      pos = pos + 1
      if c ~= "," then
        if c == "\r" and sub(text, pos, pos) == "\n" then pos = pos + 1 end
        break
      end
    end
    n = n + 1; rows[n] = row
  end
  return rows, n
end

local f = assert(io.open("DATAFILE", "rb"))
local rows, n = read_rows(f:read("a"))
f:close()
local qty, cents = 0, 0
for i = 2, n do
  qty = qty + tonumber(rows[i][3])
  cents = cents + tonumber(rows[i][4])
end
print((n - 1) .. " " .. qty .. " " .. cents)
