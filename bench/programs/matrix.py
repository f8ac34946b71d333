# The product of two 180x180 integer matrices held as lists of rows, with a checksum.
n = 180
a = [[(i * j + i + 1) % 17 for j in range(n)] for i in range(n)]
b = [[(i + 2 * j + 3) % 13 for j in range(n)] for i in range(n)]
c = []
for i in range(n):
    row = []
    for j in range(n):
        s = 0
        for k in range(n):
            s += a[i][k] * b[k][j]
        row.append(s)
    c.append(row)
total = 0
trace = 0
for i in range(n):
    trace += c[i][i]
    for j in range(n):
        total += c[i][j]
print(total, trace, c[n - 1][0])
