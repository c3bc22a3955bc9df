local seed = 1
local function next_random()
  seed = (seed * 75 + 74) % 65537
  return seed
end

local make_expression
local function make_operand(depth)
  if depth > 0 and next_random() % 3 == 0 then return make_expression(depth - 1) end
  return next_random() % 10 + 1
end
function make_expression(depth)
  local e = {make_operand(depth)}
  for _ = 1, next_random() % 4 + 1 do
    e[#e + 1] = ({"+", "-", "*"})[next_random() % 3 + 1]
    e[#e + 1] = make_operand(depth)
  end
  return e
end

-- The evaluator reads tokens[pos]; a nested table is a parenthesised part.
local tokens, pos = nil, 1
local expression

local function factor()
  local v = tokens[pos]
  pos = pos + 1
  if type(v) == "table" then
    local saved_tokens, saved_pos = tokens, pos
    tokens, pos = v, 1
    v = expression()
    tokens, pos = saved_tokens, saved_pos
  end
  return v
end

local function term()
  local v = factor()
  while pos <= #tokens and tokens[pos] == "*" do
    pos = pos + 1
    v = v * factor() % 10007
  end
  return v
end

function expression()
  local v = term()
  while pos <= #tokens do
    local op = tokens[pos]
    pos = pos + 1
    if op == "+" then
      v = (v + term()) % 10007
    else
      v = (v - term() + 10007) % 10007
    end
  end
  return v
end

local expressions = {}
for i = 1, 100 do expressions[i] = make_expression(4) end
local total = 0
for _ = 1, SIZE do
  for _, e in ipairs(expressions) do
    tokens, pos = e, 1
    total = (total + expression()) % 10007
  end
end
print(total)
