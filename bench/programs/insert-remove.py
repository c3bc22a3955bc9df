rounds = SIZE
last_out = 0
checksum = 0
for round in range(1, rounds + 1):
    people = list(range(1, 2001))
    # Every seventh person leaves until one is left.
    index = 0
    while len(people) > 1:
        index = (index + 6) % len(people)
        del people[index]
    last_out = people[0]
    # Seat them again, each at a place a small generator picks.
    seats = []
    seed = round
    for i in range(1, 2001):
        seed = (seed * 75 + 74) % 65537
        seats.insert(seed % (len(seats) + 1), i)
    checksum = (checksum + seats[499] + 3 * seats[1499]) % 1000000
print(last_out, checksum)
