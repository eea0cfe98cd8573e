# arith: a pseudo-random sequence (multiply, add, remainder) folded into a sum.
N = 30000000


def main():
    x = 7
    total = 0
    for _ in range(N):
        x = (x * 75 + 74) % 65537
        total = total + x % 1000 - 500
    print(x)
    print(total)


main()
