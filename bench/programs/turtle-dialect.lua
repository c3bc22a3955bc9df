local commands = {}
local function add(...)
  for _, v in ipairs({...}) do commands[#commands + 1] = v end
end
local seed = 9
for _ = 1, 1000 do
  seed = (seed * 75 + 74) % 65537
  local kind = seed % 5
  if kind == 0 then
    add("forward", seed % 20 + 1)
  elseif kind == 1 then
    add("turn", ({"left", "right"})[seed % 2 + 1])
  elseif kind == 2 then
    add("jump", seed % 7 - 3, seed % 5 - 2)
  elseif kind == 3 then
    add("pen", ({"up", "down"})[seed % 2 + 1])
  else
    add("color", ({"red", "green", "blue"})[seed % 3 + 1])
  end
end

-- Headings 1 to 4: east, north, west, south.
local DX = {1, 0, -1, 0}
local DY = {0, 1, 0, -1}
local x, y, heading, drawing, ink, reds = 0, 0, 1, true, 0, 0

local function run(program)
  local i = 1
  while i <= #program do
    local command = program[i]
    if command == "forward" then
      local n = program[i + 1]
      x = x + n * DX[heading]
      y = y + n * DY[heading]
      if drawing then ink = ink + n end
      i = i + 2
    elseif command == "turn" then
      if program[i + 1] == "left" then
        heading = heading % 4 + 1
      else
        heading = (heading + 2) % 4 + 1
      end
      i = i + 2
    elseif command == "jump" then
      x = x + program[i + 1]
      y = y + program[i + 2]
      i = i + 3
    elseif command == "pen" then
      drawing = program[i + 1] == "down"
      i = i + 2
    elseif command == "color" then
      if program[i + 1] == "red" then reds = reds + 1 end
      i = i + 2
    end
  end
end

for _ = 1, SIZE do run(commands) end
print(x .. " " .. y .. " " .. heading .. " " .. ink .. " " .. reds)
