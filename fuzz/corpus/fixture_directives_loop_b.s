; Includes loop_a.s, which includes this file again.
.byte 0xb
.include "loop_a.s"
.byte 0xbb
