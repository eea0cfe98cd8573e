# swaps: N passes over a list of M numbers, each swapping every item with
# another one, then a weighted checksum.
N = 1600
M = 10000


def main():
    lst = list(range(M))
    for p in range(N):
        for j in range(M):
            k = (j * 7 + p) % M
            lst[j], lst[k] = lst[k], lst[j]
    check = 0
    for i in range(M):
        check += lst[i] * i % 1009
    print(check)


main()
