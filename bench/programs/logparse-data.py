# The data of logparse: SIZE log lines of a made-up web service, from a
# fixed seed, each
#   2024-03-05T12:34:56 LEVEL [worker-N] METHOD /path STATUS TOOKms user=NAME
# Run as: python3 logparse-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(57)
levels = ["INFO"] * 14 + ["DEBUG"] * 4 + ["WARN"] * 2 + ["ERROR"]
methods = ["GET"] * 6 + ["POST"] * 2 + ["PUT", "DELETE"]
resources = ["items", "users", "orders", "carts", "search", "health", "reports"]
statuses = [200] * 30 + [201, 204, 301, 304, 400, 401, 403, 404, 404, 500, 502, 503]
users = ["user%03d" % i for i in range(400)] + ["anonymous"] * 100
lines = []
second = 0
for _ in range(size):
    second += rng.randint(0, 3)
    stamp = "2024-03-%02dT%02d:%02d:%02d" % (1 + second // 86400 % 28, second // 3600 % 24, second // 60 % 60,
                                              second % 60)
    resource = rng.choice(resources)
    target = "/api/%s/%d" % (resource, rng.randrange(10000)) if rng.random() < 0.7 else "/api/" + resource
    lines.append("%s %s [worker-%d] %s %s %d %dms user=%s" % (
        stamp, rng.choice(levels), rng.randrange(16), rng.choice(methods), target, rng.choice(statuses),
        int(rng.expovariate(1 / 40.0)), rng.choice(users)))
with open(path, "w") as out:
    out.write("\n".join(lines))
    out.write("\n")
