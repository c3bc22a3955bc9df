def field(line, key):
    start = line.find(key)
    if start < 0:
        return None
    start += len(key)
    end = line.find(";", start)
    return line[start:end] if end >= 0 else line[start:]


slow = 0
ms_total = 0
a_users = 0
notes = 0
with open("DATAFILE", encoding="utf-8") as f:
    for line in f.read().splitlines():
        ms = int(field(line, "ms="))
        ms_total = (ms_total + ms) % 1000000
        if ms > 1500:
            slow += 1
        user = field(line, "user=")
        if user[0] == "a":
            a_users += 1
        if field(line, "note=") is not None:
            notes += 1
print(ms_total, slow, a_users, notes)
