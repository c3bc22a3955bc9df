local levels, users = {}, {}
local lines, took, errors, distinct = 0, 0, 0, 0
local pattern = "^%S+ (%S+) %[[^%]]*%] %S+ %S+ (%d+) (%d+)ms user=(.*)$"
for line in io.lines("DATAFILE") do
    local level, status, ms, user = line:match(pattern)
    lines = lines + 1
    levels[level] = (levels[level] or 0) + 1
    if not users[user] then distinct = distinct + 1 end
    users[user] = (users[user] or 0) + 1
    took = took + tonumber(ms)
    if tonumber(status) >= 500 then errors = errors + 1 end
end
print(table.concat({lines, took, errors, distinct, levels.DEBUG, levels.INFO, levels.WARN, levels.ERROR}, " "))
