local f = assert(io.open("DATAFILE", "rb"))
local text = f:read("a")
f:close()
local operators_list = {"==", "<=", ">=", "+", "-", "*", "/", "<", ">", "="}
local names, numbers, operators, others, sum, longest = 0, 0, 0, 0, 0, 0
local pos = 1
while pos <= #text do
  local s, e = string.find(text, "^[ \t\n]+", pos)
  if s then
    pos = e + 1
    goto continue
  end
  s, e = string.find(text, "^%d+", pos)
  if s then
    numbers = numbers + 1
    sum = (sum + tonumber(string.sub(text, s, e))) % 1000000
    pos = e + 1
    goto continue
  end
  s, e = string.find(text, "^[%a_][%w_]*", pos)
  if s then
    names = names + 1
    if e - s + 1 > longest then longest = e - s + 1 end
    pos = e + 1
    goto continue
  end
  for _, op in ipairs(operators_list) do
    if string.sub(text, pos, pos + #op - 1) == op then
      operators = operators + 1
      pos = pos + #op
      goto continue
    end
  end
  others = others + 1
  pos = pos + 1
  ::continue::
end
print(names .. " " .. numbers .. " " .. operators .. " " .. others .. " " .. sum .. " " .. longest)
