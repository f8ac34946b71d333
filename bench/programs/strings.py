def main():
    s = ""
    for i in range(1, 2000001):
        s += "needle" if i % 1000 == 0 else "abcdefg"
    n = 0
    for _ in range(20):
        p = 0
        while True:
            j = s.find("needle", p)
            if j < 0:
                break
            n += 1
            p = j + 6
    print(len(s), n)

main()
