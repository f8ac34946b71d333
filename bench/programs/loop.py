s = 0
i = 0
while i < 10000000:
    i += 1
    if i % 2 == 1:
        s += i
    else:
        s -= 1
print(s)
