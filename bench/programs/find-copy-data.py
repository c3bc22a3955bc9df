# The data of find-copy: SIZE log lines of key=value fields separated by
# "; " (id, user, action, ms, and sometimes a note), from a fixed seed.
#   Run as: python3 find-copy-data.py FILE SIZE
import random
import sys

path, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(8086)
users = ["alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy", "mallory"]
actions = ["login", "logout", "view", "edit", "delete", "upload"]
with open(path, "w", encoding="utf-8") as out:
    for i in range(size):
        fields = ["id=%d" % (i + 1), "user=%s" % rng.choice(users),
                  "action=%s" % rng.choice(actions), "ms=%d" % rng.randint(1, 2000)]
        if rng.random() < 0.2:
            fields.insert(rng.randint(1, 4), "note=retry %d" % rng.randint(1, 5))
        out.write("; ".join(fields))
        out.write("\n")
