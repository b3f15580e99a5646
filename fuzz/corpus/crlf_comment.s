	.data
	.byte 1, 2
/* open comment
