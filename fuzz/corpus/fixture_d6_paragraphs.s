; Three paragraphs of D6 code and a small table in data memory.
        .data
table:  .long 0x10
        .long 0x20

        .text
start:  load_q #GPR1, 16
        add_l @1, [ @1 ]
        setjt_l @2, [ @2 ]
        complete

loop:   x := getrg_l #NXTP
        add_l [ #RETA, 8 ], [ table ]
        sub_l @x, @1
        sllcn_l @1, 7
        wr_l @1, @2
        complete

        .p2align 3
done:   setrg_q #SP, @0
        complete
