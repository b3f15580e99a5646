; Includes loop_b.s, which includes this file again.
.byte 0xa
.include "loop_b.s"
