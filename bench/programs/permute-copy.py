count = 0
checksum = 0


def permute(items, prefix):
    global count, checksum
    if not items:
        count += 1
        checksum += prefix[0] * prefix[-1] % 1000
        return None
    for i in range(len(items)):
        rest = list(items)
        del rest[i]
        permute(rest, prefix + [items[i]])


permute(list(range(1, SIZE + 1)), [])
print(count, checksum)
