commands = []
seed = 9
for _ in range(1000):
    seed = (seed * 75 + 74) % 65537
    kind = seed % 5
    if kind == 0:
        commands += ["forward", seed % 20 + 1]
    elif kind == 1:
        commands += ["turn", ["left", "right"][seed % 2]]
    elif kind == 2:
        commands += ["jump", seed % 7 - 3, seed % 5 - 2]
    elif kind == 3:
        commands += ["pen", ["up", "down"][seed % 2]]
    else:
        commands += ["color", ("red", "green", "blue")[seed % 3]]

# Headings 1 to 4: east, north, west, south.
DX = [0, 1, 0, -1, 0]
DY = [0, 0, 1, 0, -1]
x = y = 0
heading = 1
drawing = True
ink = 0
reds = 0


def run(program):
    global x, y, heading, drawing, ink, reds
    i = 0
    while i < len(program):
        command = program[i]
        if command == "forward":
            n = program[i + 1]
            x += n * DX[heading]
            y += n * DY[heading]
            if drawing:
                ink += n
            i += 2
        elif command == "turn":
            if program[i + 1] == "left":
                heading = heading % 4 + 1
            else:
                heading = (heading + 2) % 4 + 1
            i += 2
        elif command == "jump":
            x += program[i + 1]
            y += program[i + 2]
            i += 3
        elif command == "pen":
            drawing = program[i + 1] == "down"
            i += 2
        elif command == "color":
            if program[i + 1] == "red":
                reds += 1
            i += 2


for _ in range(SIZE):
    run(commands)
print(x, y, heading, ink, reds)
