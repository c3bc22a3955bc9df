def run():
    levels = {}
    users = {}
    lines = took = errors = 0
    with open("DATAFILE") as f:
        for line in f:
            stamp, level, worker, method, target, status, ms, user = line.rstrip("\n").split(" ")
            lines += 1
            levels[level] = levels.get(level, 0) + 1
            name = user[len("user="):]
            users[name] = users.get(name, 0) + 1
            took += int(ms[:-2])
            if int(status) >= 500:
                errors += 1
    return (lines, took, errors, len(users), levels.get("DEBUG"), levels.get("INFO"), levels.get("WARN"),
            levels.get("ERROR"))
print(*run())
