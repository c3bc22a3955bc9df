local function make_tree(depth)
  local node = {}
  if depth > 0 then
    table.insert(node, make_tree(depth - 1))
    table.insert(node, make_tree(depth - 1))
  end
  return node
end

local function check(tree)
  if #tree == 0 then return 1 end
  return 1 + check(tree[1]) + check(tree[2])
end

local max_depth = SIZE
local stretch = check(make_tree(max_depth + 1))
local long_lived = make_tree(max_depth)
local total = 0
local d = 4
while d <= max_depth do
  local iterations = 2 ^ (max_depth - d + 4)
  for _ = 1, iterations do total = total + check(make_tree(d)) end
  d = d + 2
end
print(stretch .. " " .. total .. " " .. check(long_lived))
