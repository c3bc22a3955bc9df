import csv
def run():
    with open("DATAFILE", encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    qty = cents = 0
    for row in rows[1:]:
        qty += int(row[2])
        cents += int(row[3])
    return len(rows) - 1, qty, cents
print(*run())
