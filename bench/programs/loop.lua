local s, i = 0, 0
while i < 10000000 do i = i + 1; if i % 2 == 1 then s = s + i else s = s - 1 end end
print(s)
