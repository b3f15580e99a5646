; sum.s: adds up the numbers of a table in a loop and stores the total.
; The source of the qv-ld fuzz seeds (fuzz/make_seeds.sh): an earlier form of
; examples/sum.s, whose .text ends off an 8-byte boundary, so that the
; scripts' ALIGN(8) moves .data.
;
; Each paragraph runs as one unit: its commands read the results of earlier
; commands of the same paragraph through the switchboard (@name or @distance),
; and the jump commands choose the next paragraph.
        .file 1 "sum.s"

        .data
table:  .long 3, 5, 7, 11
        .equ COUNT, 4
total:  .long 0

        .text
        .globl start
start:
        .loc 1 17
        setrg_q #GPR0, 0                ; running total
        setrg_q #GPR1, table            ; address of the next number
        setrg_q #GPR2, COUNT            ; numbers left
        complete

loop:
        .loc 1 24
        acc := getrg_l #GPR0
        ptr := getrg_l #GPR1
        left := getrg_l #GPR2
        num := load_l [ @ptr ]
        sum := add_l @acc, @num
        setrg_q #GPR0, @sum
        next := add_l @ptr, 4
        setrg_q #GPR1, @next
        .loc 1 33
        rest := sub_l @left, 1
        setrg_q #GPR2, @rest
        more := geu_l @rest, 1
        setjt_l @more, loop             ; go round again while numbers are left
        setjf_l @more, done
        complete

done:
        .loc 1 42
        acc := getrg_l #GPR0
        wr_l @acc, [ total ]
        complete
