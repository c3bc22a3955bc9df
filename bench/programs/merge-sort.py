def merge_sort(b):
    if len(b) < 2:
        return b
    half = len(b) // 2
    left = merge_sort(b[:half])
    right = merge_sort(b[half:])
    result = []
    i = j = 0
    while i < len(left) and j < len(right):
        if left[i] <= right[j]:
            result.append(left[i])
            i += 1
        else:
            result.append(right[j])
            j += 1
    result.extend(left[i:])
    result.extend(right[j:])
    return result


numbers = []
seed = 37
for _ in range(SIZE):
    seed = (seed * 75 + 74) % 65537
    numbers.append(seed)
ordered = merge_sort(numbers)
print(len(ordered), ordered[0], ordered[SIZE // 2 - 1], ordered[-1])
