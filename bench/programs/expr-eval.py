seed = 1


def next_random():
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed


def make_operand(depth):
    if depth > 0 and next_random() % 3 == 0:
        return make_expression(depth - 1)
    return next_random() % 10 + 1


def make_expression(depth):
    e = [make_operand(depth)]
    for _ in range(next_random() % 4 + 1):
        e.append(["+", "-", "*"][next_random() % 3])
        e.append(make_operand(depth))
    return e


# The evaluator reads tokens[pos]; a nested list is a parenthesised part.
tokens = None
pos = 0


def factor():
    global tokens, pos
    v = tokens[pos]
    pos += 1
    if isinstance(v, list):
        saved_tokens, saved_pos = tokens, pos
        tokens, pos = v, 0
        v = expression()
        tokens, pos = saved_tokens, saved_pos
    return v


def term():
    global pos
    v = factor()
    while pos < len(tokens) and tokens[pos] == "*":
        pos += 1
        v = v * factor() % 10007
    return v


def expression():
    global pos
    v = term()
    while pos < len(tokens):
        op = tokens[pos]
        pos += 1
        if op == "+":
            v = (v + term()) % 10007
        else:
            v = (v - term() + 10007) % 10007
    return v


expressions = [make_expression(4) for _ in range(100)]
total = 0
for _ in range(SIZE):
    for e in expressions:
        tokens, pos = e, 0
        total = (total + expression()) % 10007
print(total)
