def is_prime(n):
    if n < 2:
        return False
    d = 2
    while d * d <= n:
        if n % d == 0:
            return False
        d += 1
    return True


count = 0
last_prime = 0
for i in range(1, SIZE + 1):
    if is_prime(i):
        count += 1
        last_prime = i
print(count, last_prime)
