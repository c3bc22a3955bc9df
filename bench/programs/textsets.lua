-- Lua strings are bytes: the texts are taken apart into their UTF-8
-- characters first, and each set keeps them in order of first appearance.
local function chars(s)
    local t = {}
    for _, c in utf8.codes(s) do t[#t + 1] = c end
    return t
end
local function keep(a, b, filter, present, out, seen)
    local members
    if filter then
        members = {}
        for i = 1, #b do members[b[i]] = true end
    end
    out = out or {}
    seen = seen or {}
    for i = 1, #a do
        local c = a[i]
        if (not filter or (members[c] == true) == present) and not seen[c] then
            seen[c] = true
            out[#out + 1] = c
        end
    end
    return out, seen
end
local function unique(a) return (keep(a, nil, false)) end
local function union(a, b) return (keep(b, nil, false, nil, keep(a, nil, false))) end
local function intersect(a, b) return (keep(a, b, true, true)) end
local function exclude(a, b) return (keep(a, b, true, false)) end
local function difference(a, b)
    local out, seen = keep(a, b, true, false)
    return (keep(b, a, true, false, out, seen))
end
local function digest(t)
    local d = 0
    for i = 1, #t do d = (d + i * t[i]) % 1000003 end
    return d
end
local f = io.open("DATAFILE")
local a, b = chars(f:read("l")), chars(f:read("l"))
f:close()
local total = 0
for _ = 1, SIZE do
    total = total + #unique(a) + #union(a, b) + #intersect(a, b) + #exclude(a, b) + #difference(a, b)
end
print(table.concat({total, digest(unique(a)), digest(union(a, b)), digest(intersect(a, b)), digest(exclude(a, b)),
    digest(difference(a, b))}, " "))
