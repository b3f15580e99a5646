; Included by the parser tests: a label, an open block and an early .end.
inner: emit 2
  .if 1
.end  emit 50
emit 100
