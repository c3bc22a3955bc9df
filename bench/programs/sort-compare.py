letters = "etaoinshrdlcumwfgypbvkjxqz"
words = []
seed = 17
for _ in range(SIZE):
    word = ""
    seed = (seed * 75 + 74) % 65537
    for _ in range(seed % 7 + 2):
        seed = (seed * 75 + 74) % 65537
        word += letters[seed % 26]
    words.append(word)
ordered = sorted(words, key=lambda w: (len(w), w))
print(ordered[0], ordered[SIZE // 2 - 1], ordered[-1])
