x = (a ? 1 : 2) + MAX(ALIGN(8), SIZEOF(.text)) - ~-!0x10K;
INCLUDE fuzz_inc.ld
MEMORY { r (rw!x) : o = 0, l = 4M }
