# An event simulation: a sorted list is the queue, each event is taken from its front and may
# schedule later events, which are inserted in time order.
import bisect

seed = 3

def rand(n):
    global seed
    seed = (seed * 1103515245 + 12345) % 2147483648
    return (seed // 65536) % n

queue = []
scheduled = 0
for i in range(1000):
    bisect.insort(queue, (rand(1000), scheduled, rand(4)))
    scheduled += 1
processed = 0
checksum = 0
busy = [0, 0, 0, 0]
while queue:
    time, _, kind = queue.pop(0)
    processed += 1
    busy[kind] += 1
    checksum = (checksum * 31 + time * (kind + 1)) % 1000000007
    children = (1, 1, 2, 0)[kind]
    for _ in range(children):
        if scheduled < 300000:
            bisect.insort(queue, (time + 1 + rand(100), scheduled, rand(4)))
            scheduled += 1
print(processed, checksum, ' '.join(map(str, busy)), time)
