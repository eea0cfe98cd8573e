# branch: an if / elif / else chain of four ways inside a counting loop.
N = 40000000


def main():
    low = five = high = rest = 0
    for i in range(N):
        k = i % 10
        if k < 3:
            low += 1
        elif k == 5:
            five += k
        elif k >= 8:
            high += 2
        else:
            rest += 1
    print(low)
    print(five)
    print(high)
    print(rest)


main()
