; Two text sections with line information, data that refers to code and to
; an undefined symbol.
        .file 1 "lines.s"
        .file 2 "inc/macros.inc"
        .text
        .globl start
start:
        .loc 1 9 is_stmt 1
        abs_l #GPR1, 8
        .loc 1 10
        add_l @1, 5
        complete
next:
        .loc 2 3 prologue_end
        abs_l #GPR2, 4
        complete

        .section .text.init, "ax"
init:
        .loc 1 17
        abs_l #GPR3, 1
        complete

        .data
table:  .long start, init, ext
