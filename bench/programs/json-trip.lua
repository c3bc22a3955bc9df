-- A JSON reader and writer of its own (Lua has none): objects keep their
-- keys in order, so the text written back is the text read.
local find, sub, byte, char = string.find, string.sub, string.byte, string.char
local null = {}
local text, pos

local function skip()
  pos = find(text, "[^ \t\r\n]", pos) or #text + 1
end

local escapes = { ['"'] = '"', ['\\'] = '\\', ['/'] = '/', b = '\b', f = '\f', n = '\n', r = '\r', t = '\t' }

local function utf8char(cp)
  return utf8.char(cp)
end

local function read_string()
  local start = pos + 1
  local s, e = find(text, '^[^"\\]*"', start)
  if s then
    pos = e + 1
    return sub(text, start, e - 1)
  end
  local parts, n = {}, 0
  local i = start
  while true do
    local c = sub(text, i, i)
    if c == '"' then break end
    if c == '\\' then
      local e2 = sub(text, i + 1, i + 1)
      if e2 == 'u' then
        local cp = tonumber(sub(text, i + 2, i + 5), 16)
        i = i + 6
        if cp >= 0xD800 and cp <= 0xDBFF then
          local lo = tonumber(sub(text, i + 2, i + 5), 16)
          cp = 0x10000 + (cp - 0xD800) * 1024 + (lo - 0xDC00)
          i = i + 6
        end
        n = n + 1; parts[n] = utf8char(cp)
      else
        n = n + 1; parts[n] = escapes[e2]
        i = i + 2
      end
    else
      local s3, e3 = find(text, '^[^"\\]+', i)
      n = n + 1; parts[n] = sub(text, s3, e3)
      i = e3 + 1
    end
  end
  pos = i + 1
  return table.concat(parts)
end

local read_value

function read_value()
  skip()
  local c = sub(text, pos, pos)
  if c == '{' then
    pos = pos + 1
    local keys, map = {}, {}
    skip()
    if sub(text, pos, pos) == '}' then pos = pos + 1 return { keys = keys, map = map } end
    while true do
      skip()
      local k = read_string()
      skip()
      pos = pos + 1 -- the colon
      keys[#keys + 1] = k
      map[k] = read_value()
      skip()
      local d = sub(text, pos, pos)
      pos = pos + 1
      if d == '}' then return { keys = keys, map = map } end
    end
  elseif c == '[' then
    pos = pos + 1
    local list = { array = true }
    local n = 0
    skip()
    if sub(text, pos, pos) == ']' then pos = pos + 1 return list end
    while true do
      n = n + 1
      list[n] = read_value()
      skip()
      local d = sub(text, pos, pos)
      pos = pos + 1
      if d == ']' then list.n = n return list end
    end
  elseif c == '"' then
    return read_string()
  elseif c == 't' then pos = pos + 4 return true
  elseif c == 'f' then pos = pos + 5 return false
  elseif c == 'n' then pos = pos + 4 return null
  else
    local s, e = find(text, '^-?%d+%.?%d*[eE]?[-+]?%d*', pos)
    local t = sub(text, s, e)
    pos = e + 1
    if find(t, "[.eE]") then return tonumber(t) + 0.0 end
    return math.tointeger(tonumber(t))
  end
end

local out, on
local function put(s) on = on + 1; out[on] = s end

local function number_text(x)
  if math.type(x) == "integer" then return tostring(x) end
  -- the fewest decimals that read back as the same number (the data
  -- holds no number that needs an exponent)
  for d = 1, 17 do
    local t = string.format("%." .. d .. "f", x)
    if tonumber(t) == x then return t end
  end
end

local quoted = { ['"'] = '\\"', ['\\'] = '\\\\', ['\n'] = '\\n', ['\r'] = '\\r', ['\t'] = '\\t', ['\b'] = '\\b', ['\f'] = '\\f' }
local function write_string(s)
  put('"')
  put((string.gsub(s, '[%c"\\]', function(c) return quoted[c] or string.format("\\u%04x", byte(c)) end)))
  put('"')
end

local function write_value(v)
  local t = type(v)
  if v == null then put("null")
  elseif t == "boolean" then put(v and "true" or "false")
  elseif t == "number" then put(number_text(v))
  elseif t == "string" then write_string(v)
  elseif v.array then
    put("[")
    for i = 1, v.n or 0 do
      if i > 1 then put(",") end
      write_value(v[i])
    end
    put("]")
  else
    put("{")
    for i, k in ipairs(v.keys) do
      if i > 1 then put(",") end
      write_string(k)
      put(":")
      write_value(v.map[k])
    end
    put("}")
  end
end

local f = assert(io.open("DATAFILE", "rb"))
text = f:read("a")
f:close()
pos = 1
local data = read_value()
out, on = {}, 0
write_value(data)
local written = table.concat(out)
local total = 0
for i = 1, data.n or 0 do total = total + data[i].map.count % 1000 end
print((data.n or 0) .. " " .. total .. " " .. utf8.len(written))
