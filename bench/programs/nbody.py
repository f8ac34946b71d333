import math
def main():
    x1 = y1 = vx1 = vy1 = 0.0; m1 = 10.0
    x2, y2, vx2, vy2, m2 = 1.0, 0.0, 0.0, 3.0, 0.01
    dt = 0.0001
    for _ in range(75000):
        dx = x2 - x1; dy = y2 - y1
        d2 = dx * dx + dy * dy
        inv = 1.0 / (d2 * math.sqrt(d2))
        vx1 += dt * m2 * dx * inv; vy1 += dt * m2 * dy * inv
        vx2 -= dt * m1 * dx * inv; vy2 -= dt * m1 * dy * inv
        x1 += dt * vx1; y1 += dt * vy1
        x2 += dt * vx2; y2 += dt * vy2
    print(round(x2 * 1e6) / 1e6)
main()
