/* A DOS .COM: one 64 KiB segment, loaded at offset 100h behind the PSP.
   Code and data, then the BSS, then the heap of sys::alloc, then the stack at the top. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

__stack_reserve = 0x2000;   /* the decoders and the line reader keep their buffers off it */
__heap_minimum = 0x8400;    /* less than this and the shared modules can't work: 16 KiB of
                               archive and line buffers, and a decoder's work area */

SECTIONS
{
  . = 0x100;
  .text   : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data   : { *(.data .data.*) }
  __image_end = .;
  __bss_start = .;
  .bss (NOLOAD) : { *(.bss .bss.*) *(COMMON) }
  __bss_end = .;
  __heap_start = ALIGN(__bss_end, 4);
  __heap_end = 0x10000 - __stack_reserve;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors) }
}
ASSERT(__heap_start + __heap_minimum <= __heap_end,
       "COM image + bss too large: no room left for the heap and the stack")
