; Line information for two files and sections.
        .file 1 "main.s"
        .file 2 "lib/util.inc"
        .text
start:
        .loc 1 3 is_stmt 1
        abs_l #GPR1, 8
        .loc 1 4 prologue_end
        add_l @1, 5
        complete
        .section .text.more, "ax"
more:
        .loc 2 7 discriminator 2
        abs_l #GPR2, 1
        .loc 2 8 isa 1 basic_block epilogue_begin
        complete
