-- An event simulation: a sorted table is the queue, each event is taken from its front and may
-- schedule later events, which are inserted in time order.
local seed = 3
local function rand(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return (seed // 65536) % n
end

local queue = {}
-- after every event already due at the same time, so that equal times keep their order
local function schedule(time, kind)
  local lo, hi = 1, #queue + 1
  while lo < hi do
    local mid = (lo + hi) // 2
    if queue[mid].time > time then hi = mid else lo = mid + 1 end
  end
  table.insert(queue, lo, {time = time, kind = kind})
end

local scheduled = 0
for _ = 1, 1000 do
  schedule(rand(1000), rand(4))
  scheduled = scheduled + 1
end
local processed, checksum, time = 0, 0, 0
local busy = {0, 0, 0, 0}
local children = {1, 1, 2, 0}
while #queue > 0 do
  local event = table.remove(queue, 1)
  time = event.time
  local kind = event.kind
  processed = processed + 1
  busy[kind + 1] = busy[kind + 1] + 1
  checksum = (checksum * 31 + time * (kind + 1)) % 1000000007
  for _ = 1, children[kind + 1] do
    if scheduled < 300000 then
      schedule(time + 1 + rand(100), rand(4))
      scheduled = scheduled + 1
    end
  end
end
print(table.concat({processed, checksum, busy[1], busy[2], busy[3], busy[4], time}, " "))
