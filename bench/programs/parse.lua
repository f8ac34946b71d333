local parts = {}
for i = 1, 500000 do parts[i] = "item" .. i .. "," .. i .. "," .. (i * 7 % 1000) .. "\n" end
local text = table.concat(parts)
local lines, total, names = 0, 0, 0
for name, a, b in text:gmatch("([^,\n]*),([^,\n]*),([^\n]*)\n") do
  lines = lines + 1; total = total + tonumber(a) + tonumber(b); names = names + #name
end
print(lines .. " " .. total .. " " .. names)
