a .include "inner.s"
b
