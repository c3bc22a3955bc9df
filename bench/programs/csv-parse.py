def split_row(line):
    fields = []
    pos = 0
    while True:
        if line.startswith('"', pos):
            end = line.index('"', pos + 1)
            fields.append(line[pos + 1:end])
            pos = end + 1
        else:
            end = pos
            while end < len(line) and line[end] not in ',"':
                end += 1
            fields.append(line[pos:end])
            pos = end
        if pos == len(line):
            return fields
        if line[pos] != ",":
            return None
        pos += 1


rows = 0
cells = 0
empty = 0
quoted_commas = 0
numbers = 0
with open("DATAFILE", encoding="ascii") as f:
    for line in f.read().splitlines():
        fields = split_row(line)
        if fields is not None:
            rows += 1
            cells += len(fields)
            for field in fields:
                if not field:
                    empty += 1
                elif "," in field:
                    quoted_commas += 1
                elif "0" <= field[0] <= "9":
                    numbers = (numbers + int(field)) % 1000000
print(rows, cells, empty, quoted_commas, numbers)
