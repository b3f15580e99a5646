#!/usr/bin/env python3
"""Writes N assembly sources f<i>.s for link benchmarks. Each file draws from
a generator seeded by SEED and its number, so every run writes the same files
and the files are written by several processes at once. Both qv-as and
`as --32` take them:

    gen_link.py 2000 /tmp/bench           # f0.s .. f1999.s, 360k relocations
    gen_link.py 20 /tmp/big 4000          # few big objects: 4000 data labels each
    gen_link.py 8000 /tmp/tiny 4 7        # many tiny objects, seed 7
    gen_link.py 2 /tmp/fs 4 1 5000        # function sections: 2 x 5000 of them
    gen_link.py 6 /tmp/fd 4 1 300 1       # and sections of data items
    gen_link.py members 50000 /tmp/ar     # m0.s .. m49999.s and use.s

f<i>.s: .text with the global f<i>_t and 8 lines `.long <n>, f<j>_t, f<k>_d<m>`;
.data with LABELS (default 40) global labels f<i>_d<k>, each a .long of a number, three other
data labels (half of them + 4..16) and a local label, then .short, .byte,
.ascii and .p2align 2; 4 local labels l<i>_<k> holding .long f<i>_b; .bss
with the global f<i>_b of 16..128 bytes. f0 also defines _start.

With FUNCTIONS (a fifth argument above 0), f<i>.s is the shape that builds
with one section per function make: FUNCTIONS sections .text.f<i>_<k>, each
the global function f<i>_<k> of two lines `.long <n>, f<j>_<m>` calling
functions anywhere, then .data and .bss as above. With ITEMS (a sixth
argument, 1) there is also a section per data item: for every third
function a constant in .rodata.f<i>_<k> and for every fifth a pointer to it
in .data.f<i>_<k>.

With "members", the shape of a large archive whose every member one object
needs: m<i>.s defines the one global word m<i>, and use.s holds a .long of
each of them.
"""
import multiprocessing
import os
import random
import sys

DATA_LABELS = 40
LOCALS = 4
SEED = 20261216


def source(i, n, rnd, labels):
    out = []
    out.append(".text\n.global f%d_t\nf%d_t:\n" % (i, i))
    if i == 0:
        out.append(".global _start\n_start:\n")
    for _ in range(8):
        out.append(".long %d, f%d_t, f%d_d%d\n" % (rnd.randrange(1 << 16), rnd.randrange(n), rnd.randrange(n),
                                                  rnd.randrange(labels)))
    out.append(".data\n")
    for k in range(labels):
        refs = []
        for _ in range(3):
            ref = "f%d_d%d" % (rnd.randrange(n), rnd.randrange(labels))
            if rnd.random() < 0.5:
                ref += " + %d" % rnd.randrange(4, 17)
            refs.append(ref)
        local = "l%d_%d" % (i, rnd.randrange(LOCALS))
        out.append(".global f%d_d%d\nf%d_d%d:\n.long %d, %s, %s\n" % (i, k, i, k, rnd.randrange(1 << 20),
                                                                    ", ".join(refs), local))
        out.append(".short %d\n.byte %d\n.ascii \"d%d\"\n.p2align 2\n" % (rnd.randrange(1 << 15),
                                                                       rnd.randrange(256), k))
    for k in range(LOCALS):
        out.append("l%d_%d: .long f%d_b\n" % (i, k, i))
    out.append(".bss\n.global f%d_b\nf%d_b: .skip %d\n" % (i, i, rnd.randrange(16, 129)))
    return "".join(out)


def function_sections(i, n, rnd, labels, functions, items):
    out = []
    for k in range(functions):
        out.append(".section .text.f%d_%d, \"ax\"\n.global f%d_%d\nf%d_%d:\n" % (i, k, i, k, i, k))
        if i == 0 and k == 0:
            out.append(".global _start\n_start:\n")
        for _ in range(2):
            out.append(".long %d, f%d_%d\n" % (rnd.randrange(1 << 16), rnd.randrange(n), rnd.randrange(functions)))
        if items and k % 3 == 0:
            out.append(".section .rodata.f%d_%d, \"a\"\n.long %d\n" % (i, k, rnd.randrange(1 << 16)))
        if items and k % 5 == 0:
            out.append(".section .data.f%d_%d, \"aw\"\n.long f%d_%d\n" % (i, k, i, k))
    text = source(i, n, rnd, labels)
    out.append(text[text.index(".data\n"):])
    return "".join(out)


def write(job):
    i, n, directory, labels, seed, functions, items = job
    rnd = random.Random("%d:%d" % (seed, i))
    with open(os.path.join(directory, "f%d.s" % i), "w") as f:
        f.write(function_sections(i, n, rnd, labels, functions, items) if functions else source(i, n, rnd, labels))


def write_members(n, directory):
    os.makedirs(directory, exist_ok=True)
    for i in range(n):
        with open(os.path.join(directory, "m%d.s" % i), "w") as f:
            f.write(".data\n.globl m%d\nm%d: .long %d\n" % (i, i, i))
    with open(os.path.join(directory, "use.s"), "w") as f:
        f.write(".text\n.globl _start\n_start:\n.data\n")
        f.write("".join(".long m%d\n" % i for i in range(n)))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "members":
        write_members(int(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) not in (3, 4, 5, 6, 7):
        sys.exit("usage: gen_link.py N DIR [LABELS] [SEED] [FUNCTIONS] [ITEMS]\n"
                 "       gen_link.py members N DIR")
    n = int(sys.argv[1])
    directory = sys.argv[2]
    labels = int(sys.argv[3]) if len(sys.argv) > 3 else DATA_LABELS
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else SEED
    functions = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    items = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    os.makedirs(directory, exist_ok=True)
    jobs = [(i, n, directory, labels, seed, functions, items) for i in range(n)]
    with multiprocessing.Pool() as pool:
        pool.map(write, jobs, chunksize=max(1, n // (8 * (os.cpu_count() or 1))))


if __name__ == "__main__":
    main()
