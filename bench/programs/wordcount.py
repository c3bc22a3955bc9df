def run():
    counts = {}
    words = 0
    with open("DATAFILE", encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line in lines:
        for word in line.split(" "):
            words += 1
            counts[word] = counts.get(word, 0) + 1
    return words, len(counts), counts.get("pch")
print(*run())
