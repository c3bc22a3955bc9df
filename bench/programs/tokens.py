import re

blank = re.compile(r"[ \t\n]+")
number = re.compile(r"[0-9]+")
name = re.compile(r"[a-zA-Z_][a-zA-Z_0-9]*")
operator = re.compile(r"==|<=|>=|[-+*/<>=]")

with open("DATAFILE", encoding="ascii") as f:
    text = f.read()
names = 0
numbers = 0
operators = 0
others = 0
total = 0
longest = 0
pos = 0
while pos < len(text):
    m = blank.match(text, pos)
    if m:
        pos = m.end()
        continue
    m = number.match(text, pos)
    if m:
        numbers += 1
        total = (total + int(m.group())) % 1000000
        pos = m.end()
        continue
    m = name.match(text, pos)
    if m:
        names += 1
        longest = max(longest, len(m.group()))
        pos = m.end()
        continue
    m = operator.match(text, pos)
    if m:
        operators += 1
        pos = m.end()
        continue
    others += 1
    pos += 1
print(names, numbers, operators, others, total, longest)
