; Includes itself: every level adds one byte until the nesting bound stops it.
.byte 1
.include "self_include.s"
