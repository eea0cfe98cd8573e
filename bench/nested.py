# nested: three loops inside each other, N passes each.
N = 350


def main():
    total = 0
    for i in range(N):
        for j in range(N):
            ij = i * j
            for k in range(N):
                total += (ij + k) % 11
    print(total)


main()
