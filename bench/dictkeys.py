# dictkeys: fill a dict with N string keys, overwrite a third of them,
# then look every key up again together with as many missing keys.
N = 600000


def main():
    d = {}
    for i in range(N):
        d["id" + str(i)] = i * 7 % 1009
    for i in range(0, N, 3):
        d["id" + str(i)] = i
    found = missed = 0
    for i in range(N - 1, -1, -1):
        found += d.get("id" + str(i), -1)
        if d.get("no" + str(i), -1) == -1:
            missed += 1
    print(len(d))
    print(found)
    print(missed)


main()
