local function simpson(f, lo, hi, n)
  local h = (hi - lo) / n
  local sum = f(lo) + f(hi)
  for i = 1, n - 1 do
    local x = lo + i * h
    if i % 2 == 1 then
      sum = sum + 4.0 * f(x)
    else
      sum = sum + 2.0 * f(x)
    end
  end
  return sum * h / 3.0
end

local function bell(x) return math.exp(0.0 - x * x) end
local function wave(x) return x * math.sin(x) end
local function rational(x) return 4.0 / (1.0 + x * x) end

-- Prints a float rounded to 9 places without trailing zeros.
local function rounded(x)
  local s = string.format("%.9f", x):gsub("0+$", "")
  if s:sub(-1) == "." then s = s .. "0" end
  return s
end

local n = SIZE
print(rounded(simpson(bell, -3.0, 3.0, n)) .. " " ..
      rounded(simpson(wave, 0.0, math.pi, n)) .. " " ..
      rounded(simpson(rational, 0.0, 1.0, n)))
