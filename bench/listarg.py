# listarg: hand a list of M numbers to a function N times (Python passes a
# reference); the callee reads its size and two items.
N = 16000000
M = 200


def pair(items, at_front):
    size = len(items)
    head = items[at_front]
    tail = items[size - 1 - at_front]
    return head * tail + size


def main():
    lst = [i * 13 % 101 for i in range(M)]
    total = 0
    for i in range(N):
        total += pair(lst, i % M)
    print(total)


main()
