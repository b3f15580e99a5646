; .file and .loc rows; the object's line table is read back with llvm-dwarfdump.
        .file 1 "lines.s"
        .text
        .loc 1 4
        .long 1
        .loc 1, 6, 3 is_stmt 0
        .long 2, 3
        .loc 1 8
        .long 4
