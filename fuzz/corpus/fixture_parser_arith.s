; Folded values, checked through the bytes of .data (little-endian).
        .data
a:      .long 7 / 2, -7 % 2, 1 << 64, -8 >> 1
        .long a + 100
        .quad 0x8000000000000000 / -1, 0x8000000000000000 % -1
        .float -0f1.5
