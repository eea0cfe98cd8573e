#!/usr/bin/env python3
"""Writes the keys of the hash-flooding benchmark: N 16-byte keys that all have the same hash
under the unseeded std::hash of libstdc++ on 64-bit systems (which marlun once used), and N
random keys of the same length. One key per line.

    make_keys.py N colliding.txt random.txt
"""
import random
import sys

MASK = (1 << 64) - 1
MUL = (0xC6A4A793 << 32) + 0x5BD1E995
MUL_INVERSE = pow(MUL, -1, 1 << 64)
SEED = 0xC70F6907


def shift_mix(v):
    return v ^ (v >> 47)  # its own inverse: 2 * 47 > 64


def block_mix(block):
    return (shift_mix((block * MUL) & MASK) * MUL) & MASK


def block_unmix(mixed):
    return (shift_mix((mixed * MUL_INVERSE) & MASK) * MUL_INVERSE) & MASK


def unseeded_hash(key):
    """libstdc++'s _Hash_bytes with the seed std::hash uses, for keys of a multiple of 8 bytes."""
    h = SEED ^ ((len(key) * MUL) & MASK)
    for at in range(0, len(key), 8):
        h = ((h ^ block_mix(int.from_bytes(key[at:at + 8], "little"))) * MUL) & MASK
    h = (shift_mix(h) * MUL) & MASK
    return shift_mix(h)


def colliding_keys(count, rng):
    # After the first block the state is h1; the second block is chosen so that h1 ^ mix(k2) is
    # the same constant for every key, and so is everything after it.
    target = 0x0123456789ABCDEF
    start = SEED ^ ((16 * MUL) & MASK)
    keys = set()
    while len(keys) < count:
        first = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(8))
        h1 = ((start ^ block_mix(int.from_bytes(first, "little"))) * MUL) & MASK
        second = block_unmix(h1 ^ target).to_bytes(8, "little")
        key = first + second
        if b"\n" in key or b"\r" in key or b'"' in key:
            continue  # one key per line, read whole by input
        keys.add(key)
    return sorted(keys)


def random_keys(count, rng):
    alphabet = b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    keys = set()
    while len(keys) < count:
        keys.add(bytes(rng.choice(alphabet) for _ in range(16)))
    return sorted(keys)


def main():
    count = int(sys.argv[1])
    rng = random.Random(15)
    colliding = colliding_keys(count, rng)
    assert len({unseeded_hash(k) for k in colliding}) == 1
    for path, keys in ((sys.argv[2], colliding), (sys.argv[3], random_keys(count, rng))):
        with open(path, "wb") as out:
            out.write(b"".join(k + b"\n" for k in keys))


main()
