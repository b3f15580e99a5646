; Errors of the calculator pass, reported at each expression.
        .data
x:      .long 1
        .long 5 / 0
        .long x * 2
        .long undef1 - undef2
