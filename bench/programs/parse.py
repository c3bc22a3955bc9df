import re
def run():
    names = ["alpha", "beta", "gamma", "delta"]
    parts = []
    for i in range(1, SIZE + 1):
        if i % 5 == 0:
            parts.append("#note 12 skipped;")
        else:
            parts.append("k%d=%s %d %s;" % (i % 10, names[i % 4], i % 1000, names[i % 3]))
    text = "".join(parts)
    words = numbers = total = 0
    token = re.compile(r"[a-z]+|[0-9]+")
    for record in re.finditer(r"#[^;]*;|[^=;]*=([^;]*);", text):
        body = record.group(1)
        if body is None:
            continue
        for t in token.findall(body):
            if t[0].isdigit():
                numbers += 1
                total += int(t)
            else:
                words += 1
    return words, numbers, total
print(*run())
