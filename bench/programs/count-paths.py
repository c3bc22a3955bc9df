counts = {}
words = 0
with open("DATAFILE", encoding="utf-8") as f:
    for line in f.read().splitlines():
        for word in line.split(" "):
            words += 1
            if word in counts:
                counts[word] = counts[word] + 1
            else:
                counts[word] = 1
print(words, len(counts), counts["pch"])
