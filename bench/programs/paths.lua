local points = {}
for i = 1, 1000 do points[i] = {x = i, y = i * 2} end
local total = 0
for _ = 1, 300 do for _, p in ipairs(points) do p.x = p.x + 1; total = total + p.y end end
print(total)
