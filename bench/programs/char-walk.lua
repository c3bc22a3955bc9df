local f = assert(io.open("DATAFILE", "rb"))
local text = f:read("a")
f:close()
local vowels, digits, capitals, words = 0, 0, 0, 0
local in_word = false
for i = 1, #text do
  local c = text:sub(i, i)
  if (c >= "a" and c <= "z") or (c >= "A" and c <= "Z") then
    if string.find("aeiouAEIOU", c, 1, true) then vowels = vowels + 1 end
    if c >= "A" and c <= "Z" then capitals = capitals + 1 end
    if not in_word then
      words = words + 1
      in_word = true
    end
  else
    if c >= "0" and c <= "9" then digits = digits + 1 end
    in_word = false
  end
end
print(#text .. " " .. vowels .. " " .. digits .. " " .. capitals .. " " .. words)
