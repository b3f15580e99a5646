/* Every command of the script language once. */
ENTRY(_start)
INPUT(crt0.o, "-lm")
GROUP(libc.a)
SEARCH_DIR(lib)
OUTPUT("app.bin")
OUTPUT_ARCH(QVpD6)
STARTUP(start.o)

MEMORY
{
  rom (rx)  : ORIGIN = 0x0, LENGTH = 64K
  ram (w!x) : org = 0x10000, len = 0x4000
}
REGION_ALIAS(text_mem, rom)

PHDRS
{
  text PT_LOAD FILEHDR PHDRS;
  data PT_LOAD AT(0x10000) FLAGS(6);
}

stack_size = 0x400;
PROVIDE(heap_start = 0)

SECTIONS
{
  . = 0;
  .text : AT(0) ALIGN(4) SUBALIGN(2) ONLY_IF_RO
  {
    "*crt0.o"(.text)
    *(EXCLUDE_FILE(a.o b.o) .text .text.*)
    _etext = .;
  } > rom :text =0x90
  .data ALIGN(0x1F) (NOLOAD) : ALIGN_WITH_INPUT
  {
    INPUT_SECTION_FLAGS(SHF_ALLOC & !SHF_EXECINSTR) *(.data)
    LONG(0xDEADBEEF) BYTE(1) SHORT(010) QUAD(0b11) FILL(0xff)
    ASSERT(. < 0x20000, "data too big")
  } > ram AT> rom :data
  _end = . + (stack_size > 0x100 ? stack_size : 0x100);
  DEBUG("end %x", _end)
}
