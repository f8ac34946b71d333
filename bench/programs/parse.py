parts = []
for i in range(1, 500001):
    parts.append('item%d,%d,%d\n' % (i, i, i * 7 % 1000))
text = ''.join(parts)
lines = total = names = 0
for line in text.split('\n'):
    if not line:
        continue
    name, a, b = line.split(',')
    lines += 1
    total += int(a) + int(b)
    names += len(name)
print(lines, total, names)
