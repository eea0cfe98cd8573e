# ifchain: a sixteen-way if / elif chain that picks one arm by equality.
N = 15000000


def main():
    total = others = 0
    for i in range(N):
        code = i * 5 % 17
        if code == 0:
            total += 12
        elif code == 1:
            total += 3
        elif code == 2:
            total += 17
        elif code == 3:
            total += 8
        elif code == 4:
            total += 22
        elif code == 5:
            total += 13
        elif code == 6:
            total += 4
        elif code == 7:
            total += 18
        elif code == 8:
            total += 9
        elif code == 9:
            total += 23
        elif code == 10:
            total += 14
        elif code == 11:
            total += 5
        elif code == 12:
            total += 19
        elif code == 13:
            total += 10
        elif code == 14:
            total += 1
        elif code == 15:
            total += 15
        else:
            others += 1
    print(total)
    print(others)


main()
