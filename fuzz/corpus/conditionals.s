; Conditional assembly, nested, with every opening directive.
        .set on, 1
        .data
        .if on
        .byte 1
        .elseif on - 1
        .byte 2
        .else
        .byte 3
        .endif
        .ifdef on
          .ifndef off
            .ifnotdef off
              .byte 4
            .endif
          .endif
        .endif
        .ifb
        .byte 5
        .endif
        .ifnb x
        .byte 6
        .endif
        .ifeqs "a", "a"
        .byte 7
        .endif
        .ifnes "a", "b"
        .byte 8
        .endif
        .ifeq 0
        .ifne 1
        .ifge 0
        .ifgt 1
        .ifle 0
        .iflt -1
        .byte 9
        .endif
        .endif
        .endif
        .endif
        .endif
        .endif
