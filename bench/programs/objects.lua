local P = {}; P.__index = P
function P.new(x, y) return setmetatable({x = x, y = y, moved = 0}, P) end
function P:step(d) self.x = self.x + d; self.y = self.y - d; self.moved = self.moved + 1 end
local objs = {}
for i = 1, 20000 do objs[i] = P.new(i, i * 2) end
for _ = 1, 50 do for _, o in ipairs(objs) do o.x = o.x + 1; o:step(2) end end
local t = 0
for _, o in ipairs(objs) do t = t + o.x + o.y + o.moved end
print(t)
