in_oslo = 0
amount = 0
name_letters = 0
recent = 0
with open("DATAFILE", encoding="utf-8") as f:
    for line in f.read().splitlines():
        line = line.replace("_", " ")
        fields = line.split(",")
        if fields[1] == "oslo":
            in_oslo += 1
        amount = (amount + int(fields[2])) % 1000000
        name_letters += len(fields[0])
        date = fields[3].replace("-", "/")
        if date.startswith("2024/"):
            recent += 1
print(in_oslo, amount, name_letters, recent)
