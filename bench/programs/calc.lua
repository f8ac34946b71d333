-- A recursive-descent evaluator of integer arithmetic over many generated expressions.
local seed = 11
local function rand(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return (seed // 65536) % n
end

local function gen(depth)
  if depth == 0 or rand(4) == 0 then
    return tostring(rand(20) + 1)
  end
  local i = rand(4) + 1
  local op = ("+-*/"):sub(i, i)
  local text
  if op == "/" then
    text = gen(depth - 1) .. "/" .. (rand(9) + 1)
  else
    local left = gen(depth - 1)
    text = left .. op .. gen(depth - 1)
  end
  if rand(2) == 0 then
    text = "(" .. text .. ")"
  end
  return text
end

local tokens, pos

local function tokenize(text)
  local result = {}
  local i = 1
  while i <= #text do
    local number = text:match("^%d+", i)
    if number then
      result[#result + 1] = number
      i = i + #number
    else
      result[#result + 1] = text:sub(i, i)
      i = i + 1
    end
  end
  return result
end

local expr, term, factor

function expr()
  local value = term()
  while tokens[pos] == "+" or tokens[pos] == "-" do
    local op = tokens[pos]
    pos = pos + 1
    local right = term()
    if op == "+" then value = value + right else value = value - right end
  end
  return value
end

function term()
  local value = factor()
  while tokens[pos] == "*" or tokens[pos] == "/" do
    local op = tokens[pos]
    pos = pos + 1
    local right = factor()
    if op == "*" then
      value = value * right
    else
      local q = value / right
      value = q < 0 and math.ceil(q) or math.floor(q)
    end
  end
  return value
end

function factor()
  local token = tokens[pos]
  pos = pos + 1
  if token == "(" then
    local value = expr()
    pos = pos + 1
    return value
  end
  return tonumber(token)
end

local total, length = 0, 0
for _ = 1, 40000 do
  local text = gen(3)
  length = length + #text
  tokens = tokenize(text)
  pos = 1
  total = total + expr()
end
print(length .. " " .. total)
