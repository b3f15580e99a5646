.include "ended.s"
b
