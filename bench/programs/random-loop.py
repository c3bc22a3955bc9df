seed = 42
position = 0
lowest = 0
highest = 0
crossings = 0
for _ in range(SIZE):
    seed = (seed * 75 + 74) % 65537
    if seed < 32768:
        position += 1
    else:
        position -= 1
    if position == 0:
        crossings += 1
    if position < lowest:
        lowest = position
    if position > highest:
        highest = position
print(position, lowest, highest, crossings)
