/* assignments inside and after sections: plain numbers, addresses, ALIGN, MIN, MAX, comparisons */
MEMORY { ram (rw) : ORIGIN = 0x8000, LENGTH = 0x1000 }
a = 0x10;
SECTIONS {
  .text 0x1000 : { *(.text) *(.nosuch) }
  .data 0x2003 : { *(.data) *(COMMON) in_num = 0x10; in_addr = ADDR(.text); in_abs = ABSOLUTE(0x10);
    in_load = LOADADDR(.text); in_size = SIZEOF(.text); in_sym = h; in_a = a; . = ALIGN(0x40);
    in_max = MAX(., 0x10); in_lt = . < 0x40; in_back = 0x100 - .; FILL(0x22) . = . + 2; }
  g = 0x2100; lo = MIN(g, .); hi = MAX(g, .); lt = . < g; d = 0x3000 - .; d2 = . - 0x100;
  . = ALIGN(0x100);
  .stack ORIGIN(ram) + LENGTH(ram) - SIZEOF(.stack) : { . = . + 0x100; } > ram
  ASSERT(. <= 0x10000, "past the end")
}
