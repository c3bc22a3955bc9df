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

local in_oslo, amount, name_letters, recent = 0, 0, 0, 0
for line in io.lines("DATAFILE") do
  line = line:gsub("_", " ")
  local fields = split(line, ",")
  if fields[2] == "oslo" then in_oslo = in_oslo + 1 end
  amount = (amount + tonumber(fields[3])) % 1000000
  name_letters = name_letters + #fields[1]
  local date = fields[4]:gsub("-", "/")
  if date:sub(1, 5) == "2024/" then recent = recent + 1 end
end
print(in_oslo .. " " .. amount .. " " .. name_letters .. " " .. recent)
