; D6 operand and paragraph errors; the file ends inside a paragraph.
        .text
        .p2align 3
bad:    complete
        add_l @64, @1
        sllcn_l @1, 64
        abs_l #PSW
        wr_l @1, @2
        abs_l @1
        y := lt_b @99, #GPR25
        sub_l @y, @z
