-- The product of two 180x180 integer matrices held as tables of rows, with a checksum.
local n = 180
local a, b = {}, {}
for i = 1, n do
  a[i], b[i] = {}, {}
  for j = 1, n do
    a[i][j] = ((i - 1) * (j - 1) + (i - 1) + 1) % 17
    b[i][j] = ((i - 1) + 2 * (j - 1) + 3) % 13
  end
end
local c = {}
for i = 1, n do
  c[i] = {}
  for j = 1, n do
    local s = 0
    for k = 1, n do
      s = s + a[i][k] * b[k][j]
    end
    c[i][j] = s
  end
end
local total, trace = 0, 0
for i = 1, n do
  trace = trace + c[i][i]
  for _, v in ipairs(c[i]) do total = total + v end
end
print(total .. " " .. trace .. " " .. c[n][1])
