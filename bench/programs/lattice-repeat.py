radius = SIZE
inside = 0
on_diagonal = 0
for x in range(1, radius + 1):
    for y in range(1, radius + 1):
        if x * x + y * y <= radius * radius:
            inside += 1
            if x == y:
                on_diagonal += 1
print(inside, on_diagonal, inside * 4 + radius * 4 + 1)
