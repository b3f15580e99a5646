; Every data directive, with expressions of each kind.
        .data
        .globl table
table:  .byte 1, 0x7f, -1, 'a, '\n
        .short 1000, -2, 0b1010
        .long table, table + 4, 1 + 2 * 3, (7 << 3) >> 1, 10 / 3, 10 % 3
        .quad 0x123456789abcdef0, -1, ~0
        .float 0f1.5, 0f-2e10
        .double 0f3.25e-3
        .ascii "hi\n", "\x41\101\177"
        .asciz "a", ""
        .string16 "wide"
        .string32 "x"
        .string64 "y"
        .sleb128 -123456, 64, -1
        .uleb128 624485, -1
        .space 3, 0xAA
        .skip 2
        .fill 2, 4, 0x01020304
        .align 8
        .p2align 3, 0x90, 7
        .size table, 64
        .type table, @object
        .comm common_buf, 64, 16
        .lcomm local_buf, 10
        .local hidden
        .weak maybe
        .set counter, 1
        .set counter, counter + 1
        .equ limit, 0x100
        .equiv fixed, limit * 2
        .long counter, limit, fixed, maybe
        .section .rodata, "a"
        .subsection 2
        .byte 2
        .subsection 1
        .byte 1
        .bss
        .space 16
