points = [{'x': i, 'y': i * 2} for i in range(1, 1001)]
total = 0
for _ in range(300):
    for p in points:
        p['x'] = p['x'] + 1
        total += p['y']
print(total)
