; Every kind of data directive once, in .data; the object's .data bytes are
; compared with the expected image.
        .data
        .byte   1, 0x7f, -1
        .short  0x1234
        .long   0x12345678
        .quad   -2
        .ascii  "ab"
        .asciz  "c"
        .string16 "d"
        .uleb128 624485
        .sleb128 -123456
        .fill   2, 3, 0x112233
        .space  2, 0x20
        .p2align 3, 0xee
        .byte   9
