with open("DATAFILE", encoding="ascii") as f:
    text = f.read()
vowels = 0
digits = 0
capitals = 0
words = 0
in_word = False
for c in text:
    if "a" <= c <= "z" or "A" <= c <= "Z":
        if c in "aeiouAEIOU":
            vowels += 1
        if "A" <= c <= "Z":
            capitals += 1
        if not in_word:
            words += 1
            in_word = True
    else:
        if "0" <= c <= "9":
            digits += 1
        in_word = False
print(len(text), vowels, digits, capitals, words)
