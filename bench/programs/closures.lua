-- Counters and accumulators made by functions, each with its own state, made and called many times.
local function make_counter(step)
  local count = 0
  return function()
    count = count + step
    return count
  end
end

local function make_accumulator(total)
  return function(n)
    total = total + n
    return total
  end
end

local result = 0
for i = 1, 300000 do
  local counter = make_counter(i % 7 + 1)
  local acc = make_accumulator(i)
  for _ = 1, 5 do acc(counter()) end
  result = result + acc(0) % 1000
end
print(result)
