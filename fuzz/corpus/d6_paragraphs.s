; D6 paragraphs: every operand form, command labels and jumps.
        .data
tbl:    .long 1, 2, 3, 4
        .text
        .globl main
main:   load_q #GPR1, 16
        add_l @1, [ @1 ]
        x := getrg_l #NXTP
        sub_l @x, @1
        sllcn_l @1, 7
        wr_l @1, @2
        add_l [ #RETA, 8 ], [ tbl + 4 ]
        mul_f @1, #GPR3, 4
        abs_l @2
        setjt_l @2, [ @3 ]
        setjf_l @4, next
        setrg_q #SP, @5
        modrg_l #4, @6
        complete
next:
again:  divrem_l #GPR2, 0, #GPR5
        cmul_pf @1, [ #BP, -8 ]
        setjcnt_l #GPR0, @1
        setjelse_l main
        complete
