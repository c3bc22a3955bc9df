import sys

sys.setrecursionlimit(100000)


def quicksort(b, lo, hi):
    if lo >= hi:
        return
    pivot = b[hi]
    i = lo
    j = lo
    while j < hi:
        if b[j] < pivot:
            b[i], b[j] = b[j], b[i]
            i += 1
        j += 1
    b[i], b[hi] = b[hi], b[i]
    quicksort(b, lo, i - 1)
    quicksort(b, i + 1, hi)


numbers = []
seed = 31
for _ in range(SIZE):
    seed = (seed * 75 + 74) % 65537
    numbers.append(seed)
quicksort(numbers, 0, len(numbers) - 1)
ordered = all(numbers[i] <= numbers[i + 1] for i in range(len(numbers) - 1))
print("true" if ordered else "false", numbers[0], numbers[SIZE // 2 - 1], numbers[-1])
