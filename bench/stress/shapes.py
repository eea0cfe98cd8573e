#!/usr/bin/env python3
"""Write one script of a stress shape at a given size: shapes that reading and compiling must
take in time linear in the script.

usage: bench/stress/shapes.py SHAPE SIZE > script.mrl
shapes:
  redefine  SIZE copies of a recursive function, each defined again and called
  inner     one function never called, holding SIZE definitions of one recursive function
  nested    one function never called, holding SIZE definitions nested in each other
  chain     SIZE functions, each calling the next
  cycle     SIZE functions calling each other in a ring, bounded by a counter
  body      one function whose body is SIZE statements
"""
import sys


def redefine(size):
    out = []
    for _ in range(size):
        out += ["def fib n first", "  if n < 2", "    return n", "  end",
                "  set k = n - 1", "  set first = call fib k 0", "  set k = n - 2",
                "  set second = call fib k 0", "  set both = first + second", "  return both",
                "end", "set result = call fib 5 0", "print result"]
    return out


def inner(size):
    fib = [line for line in redefine(1) if line.startswith((" ", "def", "end"))]
    return ["def never x"] + ["  " + line for line in fib * size] + ["end", "print 1"]


def nested(size):
    out = ["def outer x"]
    for k in range(size):
        out += ["def f%d a b" % k, "set a = a + b * 2", "print a"]
    out += ["end"] * size + ["end", "print 1"]
    return out


def chain(size):
    out = []
    for k in range(size):
        out += ["def f%d n" % k, "  set n = n + 1"]
        if k + 1 < size:
            out.append("  call f%d n" % (k + 1))
        out += ["  return n", "end"]
    out += ["call f0 0", "print 1"]
    return out


def cycle(size):
    out = ["var left = 3"]
    for k in range(size):
        out += ["def g%d n" % k, "  if left > 0", "    set left = left - 1",
                "    call g%d n" % ((k + 1) % size), "  end", "  set n = n + 1", "end"]
    out += ["call g0 1", "print left"]
    return out


def body(size):
    out = ["def big a b"]
    for k in range(size):
        out.append("  set v%d = a + b * %d" % (k % 100, k))
    out += ["end", "call big 1 2", "print 1"]
    return out


SHAPES = {"redefine": redefine, "inner": inner, "nested": nested, "chain": chain, "cycle": cycle, "body": body}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in SHAPES:
        sys.exit(__doc__)
    sys.stdout.write("\n".join(SHAPES[sys.argv[1]](int(sys.argv[2]))) + "\n")
