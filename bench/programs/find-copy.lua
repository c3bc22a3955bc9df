local function field(line, key)
  local start = string.find(line, key, 1, true)
  if not start then return nil end
  start = start + #key
  local finish = string.find(line, ";", start, true)
  if finish then return string.sub(line, start, finish - 1) end
  return string.sub(line, start)
end

local slow, ms_total, a_users, notes = 0, 0, 0, 0
for line in io.lines("DATAFILE") do
  local ms = tonumber(field(line, "ms="))
  ms_total = (ms_total + ms) % 1000000
  if ms > 1500 then slow = slow + 1 end
  local user = field(line, "user=")
  if string.sub(user, 1, 1) == "a" then a_users = a_users + 1 end
  if field(line, "note=") then notes = notes + 1 end
end
print(ms_total .. " " .. slow .. " " .. a_users .. " " .. notes)
