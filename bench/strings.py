# strings: build one string from N numbers and separators (a list and
# "".join, as Python programmers do), then walk it character by character.
N = 1600000


def main():
    parts = []
    for i in range(N):
        parts.append(str(i * 3))
        parts.append(";")
    s = "".join(parts)
    nines = seps = 0
    for c in s:
        if c == ";":
            seps += 1
        elif c == "9":
            nines += 1
    print(len(s))
    print(seps)
    print(nines)


main()
