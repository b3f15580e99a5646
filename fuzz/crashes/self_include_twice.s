; Includes itself twice: every nesting level doubles the work, so the run
; takes 2^64 steps before the nesting bound. Run from this directory:
;   qv-as self_include_twice.s
        .data
        .byte 1
        .include "self_include_twice.s"
        .include "self_include_twice.s"
