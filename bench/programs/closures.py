# Counters and accumulators made by functions, each with its own state, made and called many times.
def make_counter(step):
    count = 0
    def counter():
        nonlocal count
        count += step
        return count
    return counter

def make_accumulator(total):
    def add(n):
        nonlocal total
        total += n
        return total
    return add

result = 0
for i in range(1, 300001):
    counter = make_counter(i % 7 + 1)
    acc = make_accumulator(i)
    for _ in range(5):
        acc(counter())
    result += acc(0) % 1000
print(result)
