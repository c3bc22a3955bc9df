out = []
for i in range(1, SIZE + 1):
    out.append(str(i))
    out.append(",")
    out.append(str(i % 1000 * i % 1000))
    out.append(",")
    out.append("odd" if i % 2 == 1 else "even")
    out.append("\n")
text = "".join(out)
print(len(text))
