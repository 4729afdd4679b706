// The start-up of the static stub, which has no C library: the kernel
// leaves argc, the argument pointers, a null, the environment pointers, a
// null and the auxiliary vector on the stack; _start hands that stack to
// StartProgram, which calls main and ends the process with its result.
//
// On arm64 the processor's features are read from the auxiliary vector
// (AT_HWCAP) and handed to the CRC-32 before anything else runs.
#include "format/crc32_clmul.h"
#include "platform/host/host_syscalls.h"

int main(int argc, char** argv, char** envp);

extern "C" [[noreturn]] __attribute__((used)) void SfxStartProgram(long* stack) {
    const int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
#if defined(__aarch64__) && defined(SFX_CRC32_CLMUL)
    char** env = argv + argc + 1;
    while (*env) ++env;
    constexpr long AtHardwareCapabilities = 16;  // AT_HWCAP
    for (const long* aux = reinterpret_cast<const long*>(env + 1); aux[0] != 0; aux += 2)
        if (aux[0] == AtHardwareCapabilities) Crc32NoteHardwareCapabilities(static_cast<unsigned long>(aux[1]));
#endif
    sys::ExitGroup(main(argc, argv, argv + argc + 1));
}

#if defined(__x86_64__)
__asm__(".text\n.globl _start\n.type _start,@function\n_start:\n"
        "\txor %ebp, %ebp\n"
        "\tmov %rsp, %rdi\n"
        "\tand $-16, %rsp\n"
        "\tcall SfxStartProgram\n"
        "\thlt\n"
        ".size _start, .-_start\n");
#else
__asm__(".text\n.globl _start\n.type _start,%function\n_start:\n"
        "\tmov x29, #0\n"
        "\tmov x30, #0\n"
        "\tmov x0, sp\n"
        "\tbl SfxStartProgram\n"
        "\tbrk #0\n"
        ".size _start, .-_start\n");
#endif
