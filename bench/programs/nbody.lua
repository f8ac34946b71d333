local x1, y1, vx1, vy1, m1 = 0.0, 0.0, 0.0, 0.0, 10.0
local x2, y2, vx2, vy2, m2 = 1.0, 0.0, 0.0, 3.0, 0.01
local dt = 0.0001
for _ = 1, 75000 do
  local dx, dy = x2 - x1, y2 - y1
  local d2 = dx * dx + dy * dy
  local inv = 1.0 / (d2 * math.sqrt(d2))
  vx1 = vx1 + dt * m2 * dx * inv; vy1 = vy1 + dt * m2 * dy * inv
  vx2 = vx2 - dt * m1 * dx * inv; vy2 = vy2 - dt * m1 * dy * inv
  x1 = x1 + dt * vx1; y1 = y1 + dt * vy1
  x2 = x2 + dt * vx2; y2 = y2 + dt * vy2
end
print(math.floor(x2 * 1e6 + 0.5) / 1e6)
