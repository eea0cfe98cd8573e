# listsum: append N numbers to a list, then read them back from the far
# end and sum every other one.
N = 15000000


def main():
    lst = []
    for i in range(N):
        lst.append(i * 31 % 1013)
    total = 0
    for i in range(N - 1, -1, -2):
        total += lst[i]
    print(len(lst))
    print(total)


main()
