local function make_tree(d)
    if d == 0 then return {false, false} end
    return {make_tree(d - 1), make_tree(d - 1)}
end
local function check(t)
    if not t[1] then return 1 end
    return 1 + check(t[1]) + check(t[2])
end
local max_depth = SIZE
local stretch = check(make_tree(max_depth + 1))
local long_lived = make_tree(max_depth)
local total = 0
local iterations = 1 << (max_depth - 2)
local d = 4
while d <= max_depth do
    for _ = 1, iterations do total = total + check(make_tree(d)) end
    iterations = iterations // 4
    d = d + 2
end
print(stretch .. " " .. math.tointeger(total) .. " " .. check(long_lived))
