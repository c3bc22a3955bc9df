counts = {}
words = 0
with open("DATAFILE", encoding="utf-8") as f:
    for line in f.read().splitlines():
        for word in line.split(" "):
            words += 1
            n = counts.get(word)
            if n:
                counts[word] = n + 1
            else:
                counts[word] = 1
print(words, len(counts), counts.get("pch"))
