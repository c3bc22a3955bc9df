local count, checksum = 0, 0

local function permute(items, prefix)
  if #items == 0 then
    count = count + 1
    checksum = checksum + prefix[1] * prefix[#prefix] % 1000
    return nil
  end
  for i = 1, #items do
    local rest = table.move(items, 1, #items, 1, {})
    table.remove(rest, i)
    local next_prefix = table.move(prefix, 1, #prefix, 1, {})
    next_prefix[#next_prefix + 1] = items[i]
    permute(rest, next_prefix)
  end
end

local items = {}
for i = 1, SIZE do items[i] = i end
permute(items, {})
print(count .. " " .. checksum)
