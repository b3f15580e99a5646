/* Expressions for the calculator: operators, sections, symbols, functions. */
PROVIDE(p = 0x100);
a = 1 << 65; b = -7 % 2; c = 7 / 0; d = (-0x7FFFFFFFFFFFFFFF - 1) / -1;
x = y; y = x + 1;
s = DEFINED(s) ? s : 0x1000;
e = p + ALIGN(0x1001, 0x10) + MAX(3, 4) - MIN(a, b) + ABSOLUTE(s);
f = ADDR(.text) ? ORIGIN(ram) : LENGTH(ram) + SIZEOF(.text) + ALIGNOF(.data) + LOADADDR(.bss);
g = SEGMENT_START(text, 0x2000) + NEXT(8);
ASSERT(e > 0, "e must be positive")
MEMORY { ram (rwx) : ORIGIN = 0x1000 + 4 * 2, LENGTH = 4K - ALIGN(16) }
PHDRS { text PT_LOAD AT (0x100 << 2) FLAGS (5); }
SECTIONS {
  .text ALIGN(8) : SUBALIGN(4) { *(.text) . = ALIGN(4); t = . - ADDR(.text); } > ram : text = 0x90
  .data : AT (LOADADDR(.text) + SIZEOF(.text)) { *(.data) LONG(t * 2) }
}
