// Entry of the DOS image. DOS enters with CS at the load segment, DS = ES =
// the program segment prefix, and SS:SP already at the top of the stack in
// the data segment (the header puts SS there). Everything else is C++.
        .code16gcc
        .section .text.entry, "ax"
        .globl  DosEntry
DosEntry:
        movw    %ds, %bx                // the program segment prefix
        movw    %ss, %ax                // the data segment, also the stack's
        movw    %ax, %ds
        movw    %ax, %es
        movzwl  %sp, %esp               // 32-bit addressing: upper half clear
        cld
        movw    %bx, DosPspSegment
        calll   DosPlatformMain         // never returns
