-- Lua strings are immutable: appending goes through a buffer, as Lua programs do.
local buf = {}
for i = 1, 2000000 do buf[#buf + 1] = (i % 1000 == 0) and "needle" or "abcdefg" end
local s = table.concat(buf)
local n = 0
for _ = 1, 20 do
  local p = 1
  while true do
    local j = string.find(s, "needle", p, true)
    if not j then break end
    n = n + 1
    p = j + 6
  end
end
print(#s .. " " .. n)
