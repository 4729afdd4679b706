// Entry of the DOS image. DOS enters with CS at the load segment, DS = ES =
// the program segment prefix, and SS:SP already at the top of the stack in
// the data segment (the header puts SS there).
//
// The first code tells the processor: everything else is built for the
// 80386, so on an 8086/8088, 80186 or 80286 it says so and ends with
// errorlevel 2 before any 32-bit instruction runs. Up to DosProcessorChecked
// it is 8086 code only (the assembler refuses anything else there).
        .section .text.entry, "ax"
        .code16
        .arch i8086
        .globl  DosEntry
        .globl  DosProcessorChecked
DosEntry:
        // FLAGS bits 12 to 15 always read as 1 on the 8086 and 80186 and
        // always as 0 on the 80286 in real mode; the 80386 keeps what is set.
        pushf
        popw    %bx                     // the flags as DOS left them
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      .Lolder                 // 8086, 8088, 80186
        movw    %bx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %bx
        popf                            // the flags back as they were
        testw   $0x7000, %ax
        jnz     DosProcessorChecked     // 80386 or later
.Lolder:
        pushw   %cs
        popw    %ds
        movw    $.Lneeds386, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C02, %ax
        int     $0x21

        .arch generic32
        .code16gcc
DosProcessorChecked:
        movw    %ds, %bx                // the program segment prefix
        movw    %ss, %ax                // the data segment, also the stack's
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp               // 32-bit addressing: upper half clear
        cld
        // DOS leaves the memory behind the image as it found it: .bss is
        // cleared here, so that every zero-initialised variable is zero, as
        // on the other builds. The stack lies above it.
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        movw    %bx, DosPspSegment
        calll   DosPlatformMain         // never returns

// INT 23h, raised by DOS at Ctrl-C or Ctrl-Break during one of the
// program's DOS calls, on the program's own stack. The first entry takes
// it to DosBreak, which does not return; a break during DosBreak's own DOS
// calls returns at once, so that the interrupted call goes on.
        .globl  DosBreakHandler
DosBreakHandler:
        cmpb    $0, %ss:DosBreakTaken
        jne     1f
        movb    $1, %ss:DosBreakTaken
        movw    %ss, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp
        cld
        calll   DosBreak                // never returns
1:      iretw

.Lneeds386:
        .ascii  "This program needs an 80386 or later processor.\r\n$"
