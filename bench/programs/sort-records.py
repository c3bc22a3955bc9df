teams = ["ash", "birch", "cedar", "elm", "fir", "oak"]
people = []
seed = 23
for i in range(1, SIZE + 1):
    seed = (seed * 75 + 74) % 65537
    people.append((f"p{i}", teams[seed % 6], seed % 1000))
# Highest score first; equal scores by team, then by name.
people.sort(key=lambda p: (-p[2], p[1], p[0]))
print(*people[0], people[SIZE // 3][0], people[-1][0])
