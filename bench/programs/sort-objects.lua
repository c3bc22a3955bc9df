local people = {}
local seed = 3
for i = 1, SIZE do
  seed = (seed * 75 + 74) % 65537
  people[i] = {name = "p" .. i, age = seed % 90, score = seed % 1000}
end

local function copy(t) return table.move(t, 1, #t, 1, {}) end

local by_score = copy(people)
table.sort(by_score, function(a, b) return a.score > b.score end)
local by_age = copy(people)
table.sort(by_age, function(a, b)
  if a.age == b.age then return a.name < b.name end
  return a.age < b.age
end)
print(by_score[1].score .. " " .. by_score[#by_score].score .. " " .. by_age[1].name .. " " .. by_age[#by_age].age)
