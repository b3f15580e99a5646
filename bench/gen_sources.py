#!/usr/bin/env python3
"""Writes the benchmark sources of qv-as.

  gen_sources.py data  N out.s   N lines of data directives, labels and .globl
                                 that qv-as and GNU as (--32) both accept as-is
  gen_sources.py d6    N out.s   N lines of D6 paragraphs of commands

A fixed seed makes every run write the same bytes, e.g. for "data":

  sym_12:
          .long 123456789, 0x1f2e3d4c, sym_7, sym_11 + 8
          .ascii "record 12\n", "\t\\ done"
"""
import random
import sys

SEED = 2024


def data_block(i, rnd):
    """One labelled record: a label, then nine data lines."""
    back = rnd.randrange(0, i + 1)
    lines = []
    if i % 8 == 0:
        lines.append("        .globl sym_%d" % i)
    lines += [
        "sym_%d:" % i,
        "        .byte %d, %d, 0x%02x, -%d, 'a" % (
            rnd.randrange(256), rnd.randrange(128), rnd.randrange(256), rnd.randrange(1, 128)),
        "        .short %d, 0x%04x, -%d" % (
            rnd.randrange(32768), rnd.randrange(65536), rnd.randrange(1, 32768)),
        "        .long %d, 0x%08x, sym_%d, sym_%d + %d" % (
            rnd.randrange(1 << 31), rnd.getrandbits(32), i, back, 4 * rnd.randrange(16)),
        "        .quad 0x%016x, -%d" % (rnd.getrandbits(64), rnd.randrange(1, 1 << 40)),
        '        .ascii "record %d\\n", "\\t\\\\ done"' % i,
        '        .string "text of record %d"' % i,
        '        .asciz "q\\"r", "%d"' % rnd.randrange(1000),
        "        .uleb128 %d" % rnd.randrange(1 << 28),
        "        .sleb128 -%d" % rnd.randrange(1 << 20),
        "        .long (%d * 4 + 1) << 2, %d / 3 - 7, 017 | 0b101" % (
            rnd.randrange(1000), rnd.randrange(1 << 20)),
    ]
    return lines


def write_data(count, out):
    rnd = random.Random(SEED)
    out.write("/* qv-as benchmark: data directives */\n        .data\n")
    written, i = 2, 0
    while written < count:
        for line in data_block(i, rnd):
            if written >= count:
                break
            out.write(line + "\n")
            written += 1
        i += 1


# One paragraph: a label, commands, `complete`. The switchboard references
# (@n, n commands back) only name commands that deliver a result.
PARAGRAPH = [
    "p_{i}:   load_q #GPR1, {a}",
    "        add_l @1, [ @1 ]",
    "        x := getrg_l #NXTP",
    "        sub_l @x, @1",
    "        sllcn_l @1, {s}",
    "        wr_l @1, @2",
    "        add_l [ #RETA, {o} ], [ tbl + {o} ]",
    "        mul_f @1, #GPR3, 4",
    "        setjt_l @2, [ @4 ]",
    "        setjf_l @3, p_{n}",
    "        complete",
]


def write_d6(count, out):
    rnd = random.Random(SEED)
    head = ["/* qv-as benchmark: D6 paragraphs */", "        .data",
            "tbl:    .long 1, 2, 3, 4", "        .text"]
    for line in head:
        out.write(line + "\n")
    written, i = len(head), 0
    while written + len(PARAGRAPH) <= count:
        for line in PARAGRAPH:
            out.write(line.format(i=i, n=i + 1, a=rnd.randrange(1 << 16),
                                  s=rnd.randrange(64), o=4 * rnd.randrange(4)) + "\n")
        written += len(PARAGRAPH)
        i += 1
    # The target of the last paragraph's jump.
    out.write("p_%d:\n" % i)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("data", "d6"):
        sys.exit("usage: gen_sources.py data|d6 LINES OUT")
    kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(path, "w", newline="\n") as out:
        (write_data if kind == "data" else write_d6)(count, out)


if __name__ == "__main__":
    main()
