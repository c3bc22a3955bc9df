import json
def run():
    with open("DATAFILE", encoding="utf-8") as f:
        data = json.loads(f.read())
    text = json.dumps(data, ensure_ascii=False, separators=(",", ":"))
    total = 0
    for record in data:
        total += record["count"] % 1000
    return len(data), total, len(text)
print(*run())
