local x, data = 42, {}
for i = 1, 1000000 do x = (x * 1103515245 + 12345) % 2147483648; data[i] = x end
table.sort(data)
print(data[1] + data[1000] + data[100000] + data[1000000])
