# callchain: three functions deep on every pass; Python has no dynamic
# scope, so base travels down as an argument.
N = 8000000


def inner(z, base):
    return z + base


def middle(y, base):
    w = y * 2
    return inner(w, base)


def outer(x):
    base = x % 7
    return middle(x, base)


def main():
    total = 0
    for i in range(N):
        total += outer(i)
    print(total)


main()
