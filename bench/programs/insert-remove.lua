local rounds = SIZE
local last_out, checksum = 0, 0
for round = 1, rounds do
  local people = {}
  for i = 1, 2000 do people[i] = i end
  -- Every seventh person leaves until one is left.
  local index = 0
  while #people > 1 do
    index = (index + 6) % #people
    table.remove(people, index + 1)
  end
  last_out = people[1]
  -- Seat them again, each at a place a small generator picks.
  local seats = {}
  local seed = round
  for i = 1, 2000 do
    seed = (seed * 75 + 74) % 65537
    table.insert(seats, seed % (#seats + 1) + 1, i)
  end
  checksum = (checksum + seats[500] + 3 * seats[1500]) % 1000000
end
print(last_out .. " " .. checksum)
