SECTIONS
{
 /* .text sections */
 .text 0 : { *(.text) }

 /* .data sections */
 .data ALIGN(8) : { *(.data) *(.bss) }

 /* DWARF debug sections */
 .debug_info      0 : { *(.debug_info) }
 .debug_line      0 : { *(.debug_line) }
 .debug_abbrev    0 : { *(.debug_abbrev) }
}
