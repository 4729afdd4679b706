/* Lays out the 16-bit DOS image and writes its MZ header in front.
 *
 * Memory at run time:  PSP | code segment | data segment
 * The code segment holds .text from offset 0; the data segment holds, from
 * offset 0, 16 reserved bytes (no object sits at the null pointer), the
 * initialised data, .bss and the stack. SS = DS = ES = the data segment, so
 * near pointers reach every byte of it. The program's DOS block ends with
 * the stack; the first block it allocates behind it (WorkArea) still lies
 * within the data segment's 64 KB, the I/O buffers lie anywhere.
 *
 * The header's page counts cover the image alone (an archive appended behind
 * it is not loaded); it asks for the largest extra allocation.
 */
OUTPUT_FORMAT(binary)
ENTRY(DosEntry)

STACK_SIZE = 0x800;      /* the deepest call chain uses well under 1 KB */
HEADER_SIZE = 32;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                                     /* "MZ" */
    SHORT(__image_bytes % 512)                        /* bytes in the last page */
    SHORT((__image_bytes + 511) / 512)                /* pages, header included */
    SHORT(0)                                          /* relocations */
    SHORT(HEADER_SIZE / 16)                           /* header paragraphs */
    SHORT(__min_extra)                                /* least extra paragraphs */
    SHORT(0xFFFF)                                     /* most extra paragraphs */
    SHORT(__code_paragraphs)                          /* SS, from the load segment */
    SHORT(__stack_top)                                /* SP */
    SHORT(0)                                          /* checksum */
    SHORT(DosEntry)                                   /* IP */
    SHORT(0)                                          /* CS, from the load segment */
    SHORT(0x1C)                                       /* relocation table */
    SHORT(0)                                          /* overlay */
    . = HEADER_SIZE;
  }

  .text 0 : AT(HEADER_SIZE)
  {
    *(.text.entry)
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);
  __code_paragraphs = __code_bytes / 16;

  .data 0 : AT(HEADER_SIZE + __code_bytes)
  {
    . = 16;
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(16);
  }
  __data_bytes = SIZEOF(.data);

  .bss __data_bytes (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;           /* the start-up clears up to here: DOS does not */
    . += STACK_SIZE;
  }
  __stack_top = ADDR(.bss) + SIZEOF(.bss);
  __free_start = __stack_top;

  __image_bytes = HEADER_SIZE + __code_bytes + __data_bytes;
  __min_extra = (__stack_top - __data_bytes) / 16;

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) }

  .init_array : { *(.init_array*) *(.ctors*) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in the DOS image")
  ASSERT(__stack_top + 16 + 40214 <= 0x10000, "WorkArea behind the stack would not fit in the data segment")
  ASSERT(__code_bytes <= 0x10000, "the code exceeds one segment")
}
