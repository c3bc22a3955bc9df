items = ["apple", "bread", "cheese", "dates", "eggs", "flour", "grapes"]
orders = []
seed = 11
for _ in range(1000):
    seed = (seed * 75 + 74) % 65537
    orders.append((items[seed % 7], seed % 9 + 1, seed % 250 + 50))

revenue = 0
big = 0
cheese = 0
for _ in range(SIZE):
    for item, quantity, price in orders:
        revenue = (revenue + quantity * price) % 1000000
        if quantity > 6:
            big += 1
        if item == "cheese":
            cheese += quantity
print(revenue, big, cheese)
