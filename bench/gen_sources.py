#!/usr/bin/env python3
"""Writes the benchmark sources of qv-as, one shape at a time.

  gen_sources.py SHAPE LINES OUT [SEED]

  a     numbers, labels and .globl (with a few strings and LEB128 values)
  b     label differences (`.long a - b`) and `sym + n` values
  c     strings: .ascii, .asciz, .string and .byte lists
  d     mixed sections, .align, .space, .comm and .set
  e     D6 paragraphs of commands
  i386  as many i386 instruction lines as shape e has commands, for GNU as

Shapes a to d are accepted unchanged, without a message, by qv-as and by
GNU as (--32). A seed (2024 unless given) makes every run write the same
bytes, e.g. for b:

  d_12:   .long d_12 - d_9, d_13 - d_12, (d_12 - d_3) / 4
          .long d_7 + 24, d_12 - 8, ext_3 + 4
"""
import random
import sys

SEED = 2024


def data_block(i, rnd):
    """Shape a: one labelled record, a label then nine data lines."""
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


def diff_block(i, rnd):
    """Shape b: differences of labels of one section, backward and forward,
    and symbol-plus-offset values of local and external symbols."""
    back = [rnd.randrange(0, i + 1) for _ in range(3)]
    near = max(0, i - rnd.randrange(64))
    fwd = i + 1 + rnd.randrange(4)
    return [
        "d_%d:   .long d_%d - d_%d, d_%d - d_%d, (d_%d - d_%d) / 4" % (
            i, i, back[0], fwd, i, i, back[1]),
        "        .long d_%d + %d, d_%d - %d, ext_%d + %d" % (
            back[2], 4 * rnd.randrange(32), i, 4 * rnd.randrange(8), i % 97, 4 * rnd.randrange(16)),
        "        .short d_%d - d_%d, %d" % (i, near, rnd.randrange(32768)),
        "        .quad d_%d - d_%d + %d, %d" % (fwd, back[1], rnd.randrange(1000), rnd.getrandbits(40)),
        "        .byte d_%d - d_%d, %d" % (i, i, rnd.randrange(256)),
    ]


WORDS = ["alpha", "beta", "gamma", "delta", "kernel", "buffer", "record",
         "paragraph", "switch", "board", "value", "result", "cell", "memory"]


def string_block(i, rnd):
    """Shape c: strings with escapes and byte lists."""
    def text(n):
        return " ".join(rnd.choice(WORDS) for _ in range(n))
    return [
        "s_%d:" % i,
        '        .ascii "%s\\n"' % text(4),
        '        .asciz "%s", "\\t%d\\\\"' % (text(3), i),
        '        .string "%s \\"%s\\" \\101\\x42"' % (text(2), rnd.choice(WORDS)),
        "        .byte %s" % ", ".join(str(rnd.randrange(256)) for _ in range(12)),
        "        .byte 0x%02x, 'z, -%d, %d" % (rnd.randrange(256), rnd.randrange(1, 128),
                                                rnd.randrange(128)),
        '        .ascii "%s"' % text(8),
    ]


def mixed_block(i, rnd):
    """Shape d: several sections, alignment, reserved space, common symbols
    and absolute symbols set from expressions."""
    return [
        "        .data",
        "        .align 4",
        "m_%d:   .long %d, k_%d" % (i, rnd.randrange(1 << 31), i),
        "        .set k_%d, %d * 8 + %d" % (i, i % 1000, rnd.randrange(8)),
        "        .section .rodata, \"a\"",
        "        .p2align 3",
        "r_%d:   .quad %d" % (i, rnd.getrandbits(63)),
        "        .byte %d, %d" % (rnd.randrange(256), rnd.randrange(256)),
        "        .bss",
        "        .space %d" % (1 + rnd.randrange(32)),
        "        .comm c_%d, %d, 4" % (i, 4 * (1 + rnd.randrange(16))),
        "        .text",
        "t_%d:   .short %d" % (i, rnd.randrange(65536)),
        "        .space %d, 0x%02x" % (1 + rnd.randrange(7), rnd.randrange(256)),
        "        .align 2",
    ]


def write_blocks(count, out, seed, title, block):
    rnd = random.Random(seed)
    out.write("/* qv-as benchmark: %s */\n        .data\n" % title)
    written, i = 2, 0
    while written < count:
        for line in block(i, rnd):
            if written >= count:
                break
            out.write(line + "\n")
            written += 1
        i += 1
    # Forward references of shape b name up to four records ahead.
    if block is diff_block:
        for j in range(i, i + 4):
            out.write("d_%d:\n" % j)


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

# The same number of lines of two-operand i386 instructions: registers,
# immediates and memory operands, a label every eleven lines.
I386 = [
    "p_{i}:   movl ${a}, %eax",
    "        addl (%ebx), %eax",
    "        movl %ecx, %edx",
    "        subl %edx, %eax",
    "        shll ${s}, %eax",
    "        movl %eax, 4(%esi)",
    "        addl tbl+{o}, %edi",
    "        imull $4, %ebx, %ecx",
    "        cmpl %eax, 8(%ebp,%ecx,4)",
    "        jne p_{n}",
    "        xorl %eax, %eax",
]


def write_paragraphs(count, out, seed, body, comment):
    rnd = random.Random(seed)
    head = ["/* %s */" % comment, "        .data",
            "tbl:    .long 1, 2, 3, 4", "        .text"]
    for line in head:
        out.write(line + "\n")
    written, i = len(head), 0
    while written + len(body) <= count:
        for line in body:
            out.write(line.format(i=i, n=i + 1, a=rnd.randrange(1 << 16),
                                  s=rnd.randrange(32), o=4 * rnd.randrange(4)) + "\n")
        written += len(body)
        i += 1
    # The target of the last paragraph's jump.
    out.write("p_%d:\n" % i)


SHAPES = {
    "a": lambda n, out, seed: write_blocks(n, out, seed, "numbers, labels and .globl", data_block),
    "b": lambda n, out, seed: write_blocks(n, out, seed, "label differences and sym + n", diff_block),
    "c": lambda n, out, seed: write_blocks(n, out, seed, "strings and byte lists", string_block),
    "d": lambda n, out, seed: write_blocks(n, out, seed, "mixed sections", mixed_block),
    "e": lambda n, out, seed: write_paragraphs(n, out, seed, PARAGRAPH, "qv-as benchmark: D6 paragraphs"),
    "i386": lambda n, out, seed: write_paragraphs(n, out, seed, I386, "i386 instructions"),
}


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in SHAPES:
        sys.exit("usage: gen_sources.py %s LINES OUT [SEED]" % "|".join(SHAPES))
    shape, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    seed = int(sys.argv[4]) if len(sys.argv) == 5 else SEED
    with open(path, "w", newline="\n") as out:
        SHAPES[shape](count, out, seed)


if __name__ == "__main__":
    main()
