; Includes: a file from the include path, a missing one, a bad name and .end.
        .include "fuzz_inc.s"
        .data
        .long inc_word, INC_ALIAS
        .include "no_such_file.s"
        .include input.s
        .byte 7
        .end
        .byte 8
