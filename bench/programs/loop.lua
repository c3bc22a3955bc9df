local s = 0
for i = 1, SIZE do s = s + (i % 7) * 3 end
print(s)
