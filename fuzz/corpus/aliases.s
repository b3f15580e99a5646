; Aliases: definition, use, redefinition, a loop and a long continuation.
        .alias WIDTH 4
        .alias TWICE WIDTH * 2
        .alias SELF SELF + 1
        .alias MSG "aliased text" ; comment
        .data
        .long WIDTH, TWICE, SELF
        .ascii MSG
        .alias WIDTH 8 /* inline */ + \
               1
        .long WIDTH
        .alias
        .alias 5
        .alias A B
        .alias B A
        .long A
