local letters = "etaoinshrdlcumwfgypbvkjxqz"
local words = {}
local seed = 17
for i = 1, SIZE do
  local word = {}
  seed = (seed * 75 + 74) % 65537
  for _ = 1, seed % 7 + 2 do
    seed = (seed * 75 + 74) % 65537
    local k = seed % 26 + 1
    word[#word + 1] = letters:sub(k, k)
  end
  words[i] = table.concat(word)
end
local sorted = {}
for i, w in ipairs(words) do sorted[i] = w end
table.sort(sorted, function(a, b)
  if #a == #b then return a < b end
  return #a < #b
end)
print(sorted[1] .. " " .. sorted[SIZE // 2] .. " " .. sorted[#sorted])
