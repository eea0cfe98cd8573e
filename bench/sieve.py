# sieve: a sieve of Eratosthenes over a list of N flags; prints how many
# primes lie below N and the last one.
N = 8000000


def main():
    flags = []
    for _ in range(N):
        flags.append(True)
    flags[0] = flags[1] = False
    p = 2
    while p * p < N:
        if flags[p]:
            for m in range(p * p, N, p):
                flags[m] = False
        p += 1
    count = last = 0
    for i in range(N):
        if flags[i]:
            count += 1
            last = i
    print(count)
    print(last)


main()
