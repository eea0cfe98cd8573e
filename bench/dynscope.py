# dynscope: Python has no dynamic scope; the nearest idiom is a nested
# function that reads and updates the locals of the enclosing one.
N = 24000000


def walk(count):
    acc = hits = step = 0
    weight = 3

    def visit():
        nonlocal acc, hits
        acc = acc + step * weight
        acc = acc % 1000003
        if step == 3:
            hits = hits + 1

    for j in range(count):
        step = j % 5
        visit()
    print(acc)
    print(hits)


walk(N)
