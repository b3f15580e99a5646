; Messages of every kind: user diagnostics, junk, bad symbols and values.
        .err
        .error "stop here"
        .error
        .warning "careful"
        .fail 499
        .fail 500
        .print "printed"
        1 2 3
        := x
        unknown_word 1
        .byte 1 2
        .long (1
        .comm x, -1
        .comm y, 8, 3
        .comm z, 4294967296
        .type q, @func
        .type q, @5
        .set 1, 2
        .globl 7, ok
        .text
outside: .long 1
label:  .byte 1
label:  .byte 2
        .section .data, "wax"
        .section
        .file 1 "a.s"
        .loc 1 5
        .loc 9 1
"unterminated
'
        .else
        .endif
        .double 0f1e999
        .long . - 1
        .if 1
        .byte 10
