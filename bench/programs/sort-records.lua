local teams = {"ash", "birch", "cedar", "elm", "fir", "oak"}
local people = {}
local seed = 23
for i = 1, SIZE do
  seed = (seed * 75 + 74) % 65537
  people[i] = {name = "p" .. i, team = teams[seed % 6 + 1], score = seed % 1000}
end
-- Highest score first; equal scores by team, then by name.
table.sort(people, function(a, b)
  if a.score ~= b.score then return a.score > b.score end
  if a.team ~= b.team then return a.team < b.team end
  return a.name < b.name
end)
print(people[1].name .. " " .. people[1].team .. " " .. people[1].score .. " " ..
      people[SIZE // 3 + 1].name .. " " .. people[SIZE].name)
