# repeat: strings made by repetition ("ab" * k) and a concatenation, then
# measured and probed, on every pass of a loop.
N = 4000000


def main():
    total = marks = 0
    for i in range(N):
        k = i % 40
        line = "ab" * k + "|"
        total += len(line)
        c = line[k]
        if c == "|":
            marks += 1
        elif c == "b":
            total += 1
    print(total)
    print(marks)


main()
