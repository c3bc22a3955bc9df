lines = []
for i in range(1, SIZE + 1):
    lines.append(f"line {i}: value={i * 3} mod={i % 7}\n")
text = "".join(lines)
print(len(lines), len(text))
