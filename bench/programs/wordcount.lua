-- Counting the words of a generated text and printing the most frequent ones.
local words = {"the", "of", "and", "to", "in", "is", "that", "it", "was", "for", "on", "are",
               "with", "as", "his", "they", "at", "be", "this", "from", "have", "or", "by", "one"}
local x = 7
local parts = {}
for i = 0, 399999 do
  x = (x * 1103515245 + 12345) % 2147483648
  local n = (x // 65536) % 600
  parts[#parts + 1] = words[math.floor(math.sqrt(n)) % #words + 1]
  parts[#parts + 1] = (i % 12 == 11) and "\n" or " "
end
local text = table.concat(parts)

local counts, distinct = {}, 0
for word in text:gmatch("%S+") do
  if not counts[word] then distinct = distinct + 1 end
  counts[word] = (counts[word] or 0) + 1
end
local top = {}
for word, n in pairs(counts) do top[#top + 1] = {word = word, n = n} end
table.sort(top, function(a, b)
  if a.n ~= b.n then return a.n > b.n end
  return a.word < b.word
end)
local line = {tostring(distinct)}
for i = 1, 5 do line[#line + 1] = top[i].word .. "=" .. top[i].n end
print(table.concat(line, " "))
