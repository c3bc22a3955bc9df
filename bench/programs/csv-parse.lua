local function split_row(line)
  local fields = {}
  local pos = 1
  while true do
    if string.sub(line, pos, pos) == '"' then
      local finish = string.find(line, '"', pos + 1, true)
      fields[#fields + 1] = string.sub(line, pos + 1, finish - 1)
      pos = finish + 1
    else
      local s, e = string.find(line, '^[^,"]*', pos)
      fields[#fields + 1] = string.sub(line, s, e)
      pos = e + 1
    end
    if pos > #line then return fields end
    if string.sub(line, pos, pos) ~= "," then return nil end
    pos = pos + 1
  end
end

local rows, cells, empty, quoted_commas, numbers = 0, 0, 0, 0, 0
for line in io.lines("DATAFILE") do
  local fields = split_row(line)
  if fields then
    rows = rows + 1
    cells = cells + #fields
    for _, field in ipairs(fields) do
      if field == "" then
        empty = empty + 1
      elseif string.find(field, ",", 1, true) then
        quoted_commas = quoted_commas + 1
      elseif field:sub(1, 1) >= "0" and field:sub(1, 1) <= "9" then
        numbers = (numbers + tonumber(field)) % 1000000
      end
    end
  end
end
print(rows .. " " .. cells .. " " .. empty .. " " .. quoted_commas .. " " .. numbers)
