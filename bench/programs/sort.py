x = 42
data = []
for _ in range(1000000):
    x = (x * 1103515245 + 12345) % 2147483648
    data.append(x)
data.sort()
print(data[0] + data[999] + data[99999] + data[999999])
