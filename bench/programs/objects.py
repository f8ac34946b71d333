class P:
    def __init__(self, x, y):
        self.x = x; self.y = y; self.moved = 0
    def step(self, d):
        self.x += d; self.y -= d; self.moved += 1
def main():
    objs = [P(i, i * 2) for i in range(1, 20001)]
    for _ in range(50):
        for o in objs:
            o.x = o.x + 1
            o.step(2)
    total = 0
    for o in objs:
        total += o.x + o.y + o.moved
    print(total)
main()
