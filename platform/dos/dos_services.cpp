// The DOS services over INT 21h, for the 16-bit image.
//
// Every pointer the driver hands in is a near pointer into the one data
// segment, which DOS takes as DS:offset. What lies outside that segment (the
// program segment prefix, the environment block) is copied in at start-up.
// Memory blocks come from the free part of the data segment: the driver's
// sizing rules run unchanged and simply find smaller blocks than DOS would
// give a program with far pointers.
#include "platform/dos_services.h"

#include "platform/dos/dos_platform.h"

extern "C" {
uint16_t DosPspSegment;
extern uint8_t __free_start[];  // end of the stack, from the linker script
uint8_t DosBreakTaken;          // set by the break handler on its first entry
void DosBreakHandler();         // start-up assembly: the INT 23h entry
}

namespace {

struct Regs {
    uint16_t ax, bx, cx, dx;
};

// One INT 21h call; returns the carry flag. DS = ES = the data segment.
inline uint8_t Int21(Regs& r) {
    uint8_t carry;
    asm volatile("int $0x21\n\tsetc %0"
                 : "=qm"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 :
                 : "memory", "cc", "si", "di");
    return carry;
}

inline DosResult Call(Regs& r) {
    DosResult result;
    result.carry = Int21(r);
    result.value = r.ax;
    return result;
}

inline uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p)); }

inline uint16_t DataSegment() {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    return ds;
}

// A byte or word of another segment, read through FS (the compiler never
// uses FS, so nothing has to be restored).
inline uint8_t FarByte(uint16_t segment, uint16_t offset) {
    uint8_t v;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(v)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)));
    return v;
}

inline uint16_t FarWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(FarByte(segment, offset) |
                                 FarByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// 4Ah on a block other than the data segment's: ES must name the block for
// the call, and the compiler relies on ES = DS everywhere else.
inline uint8_t ResizeDosBlock(uint16_t segment, uint16_t& paragraphs, uint16_t& error) {
    uint8_t carry;
    uint16_t ax = 0x4A00;
    asm volatile("pushw %%es\n\tmovw %3, %%es\n\tint $0x21\n\tsetc %0\n\tpopw %%es"
                 : "=qm"(carry), "+a"(ax), "+b"(paragraphs)
                 : "r"(segment)
                 : "memory", "cc");
    error = ax;
    return carry;
}

constexpr uint16_t TailSize = 128;
constexpr uint16_t EnvironmentSize = 512;
constexpr uint16_t PathRoom = 130;  // count word, a path of up to 127 bytes, NUL

uint8_t CommandTail[TailSize];
uint8_t Environment[EnvironmentSize];
uint8_t DefaultTransferArea[128];
uint8_t InputIsConsole;
uint8_t InputEnded;

// The file that the program has created and not yet closed: the member
// being written, or the scratch file of an overwrite. A break removes it.
constexpr uint16_t WrittenPathSize = 128;
char WrittenPath[WrittenPathSize];
uint16_t WrittenHandle;
uint8_t Writing;

#ifdef SFX_DOS_BREAK_TEST
// The test build raises a break before the write of this number (1 = the
// first), read from SFXBREAK=N in the environment; 0 = never.
uint16_t BreakAtWrite;
uint16_t WritesSoFar;

void ReadBreakAtWrite() {
    const char name[] = "SFXBREAK=";
    for (const uint8_t* p = Environment; *p;) {
        uint16_t i = 0;
        while (name[i] && p[i] == static_cast<uint8_t>(name[i])) ++i;
        if (!name[i]) {
            for (p += i; *p >= '0' && *p <= '9'; ++p)
                BreakAtWrite = static_cast<uint16_t>(BreakAtWrite * 10 + (*p - '0'));
            return;
        }
        while (*p) ++p;
        ++p;
    }
}
#endif

uint16_t ProgramParagraphs;
uint32_t FreeNext;  // offset of the next block in the data segment
uint32_t FreeEnd;   // 0x10000 at most
uint32_t LastBlock; // offset of the most recent block, for resizing

void CopyCommandTail(uint16_t psp) {
    uint16_t i = 0;
    for (; i < TailSize - 1; ++i) {
        CommandTail[i] = FarByte(psp, static_cast<uint16_t>(0x81 + i));
        if (CommandTail[i] == 0x0D) return;
    }
    CommandTail[i] = 0x0D;  // a tail without its carriage return ends here
}

// The block's strings, the empty string, the count word and the program's
// path. Strings that do not fit in the copy are left out (keeping room for
// the path); nothing is read past the block's own memory control block.
void CopyEnvironment(uint16_t psp, uint8_t major) {
    uint16_t segment = FarWord(psp, 0x2C);
    uint16_t limit = 0x8000;
    if (segment > 0) {
        uint8_t kind = FarByte(static_cast<uint16_t>(segment - 1), 0);
        uint16_t paragraphs = FarWord(static_cast<uint16_t>(segment - 1), 3);
        if ((kind == 'M' || kind == 'Z') && paragraphs < 0x800)
            limit = static_cast<uint16_t>(paragraphs * 16);
    } else {
        limit = 0;
    }
    uint16_t in = 0, out = 0;
    // Variables, each kept only if it fits whole.
    while (in < limit && FarByte(segment, in) != 0) {
        uint16_t start = in;
        while (in < limit && FarByte(segment, in) != 0) ++in;
        if (in >= limit) break;  // a string cut by the block's end
        ++in;
        uint16_t length = static_cast<uint16_t>(in - start);
        if (out + length <= EnvironmentSize - 1 - PathRoom) {
            for (uint16_t i = 0; i < length; ++i)
                Environment[out++] = FarByte(segment, static_cast<uint16_t>(start + i));
        }
    }
    Environment[out++] = 0;  // the empty string
    ++in;
    // The count word and the path (DOS 3 and later).
    uint16_t pathStart = out;
    Environment[out++] = 0;
    Environment[out++] = 0;
    Environment[out] = 0;
    if (major < 3 || in + 2 > limit) return;
    Environment[pathStart] = FarByte(segment, in);
    Environment[pathStart + 1] = FarByte(segment, static_cast<uint16_t>(in + 1));
    in = static_cast<uint16_t>(in + 2);
    while (out < EnvironmentSize - 1 && in < limit) {
        uint8_t c = FarByte(segment, in++);
        if (c == 0) break;
        Environment[out++] = c;
    }
    Environment[out] = 0;
}

// The block starts as all the memory DOS had; it keeps the code and a whole
// 64 KB data segment (less when DOS had less).
void SizeProgramBlock(uint16_t psp, uint16_t ds) {
    uint16_t have = static_cast<uint16_t>(FarWord(psp, 2) - psp);
    uint16_t need = static_cast<uint16_t>(ds - psp + 0x1000);
    if (have > need) {
        uint16_t paragraphs = need, error;
        if (!ResizeDosBlock(psp, paragraphs, error)) have = need;
    }
    ProgramParagraphs = have;
    uint32_t end = static_cast<uint32_t>(psp + have - ds) * 16;
    FreeEnd = end < 0x10000 ? end : 0x10000;
    FreeNext = reinterpret_cast<uint32_t>(__free_start);
    if (FreeNext > FreeEnd) FreeNext = FreeEnd;
    LastBlock = FreeEnd;
}

// 25h: INT 23h, which DOS raises at Ctrl-C or Ctrl-Break, to the program's
// own handler; DOS puts the old one back when the program ends.
void InstallBreakHandler() {
    uint16_t ax = 0x2523;
    uint16_t dx = static_cast<uint16_t>(reinterpret_cast<uint32_t>(&DosBreakHandler));
    asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
                 : "+a"(ax), "+d"(dx)
                 :
                 : "memory", "cc");
}

void CheckKeyInput() {
    Regs r{0x4400, 0, 0, 0};
    if (Int21(r)) {
        InputEnded = 1;  // no standard input at all
        return;
    }
    // A device with the console-input bit reads keys through 01h; files and
    // other devices through 3Fh, which reports their end.
    InputIsConsole = (r.dx & 0x81) == 0x81;
}

}  // namespace

void DosPlatformInit() {
    uint16_t psp = DosPspSegment;
    uint8_t major = DosGetVersion();
    CopyCommandTail(psp);  // before anything moves the transfer area off 80h
    CopyEnvironment(psp, major);
    SizeProgramBlock(psp, DataSegment());
    DosSetTransferAddress(DefaultTransferArea);
    CheckKeyInput();
#ifdef SFX_DOS_BREAK_TEST
    ReadBreakAtWrite();
#endif
    InstallBreakHandler();
}

// Ctrl-C or Ctrl-Break: what the host leaves at an interrupt, no partly
// written file, and an old file that was to be overwritten kept whole.
// Then the program ends as DOS ends it at a break, with errorlevel 0.
extern "C" [[noreturn]] void DosBreak() {
    if (Writing) {
        DosClose(WrittenHandle);
        DosDelete(WrittenPath);
    }
    DosTerminate(0);
}

int16_t DosReadKey() {
    if (InputEnded) return -1;
    if (InputIsConsole) {
        Regs r{0x0100, 0, 0, 0};
        Int21(r);
        return static_cast<uint8_t>(r.ax);
    }
    uint8_t key = 0;
    Regs r{0x3F00, 0, 1, Near(&key)};
    if (Int21(r) || r.ax == 0) {
        InputEnded = 1;
        return -1;
    }
    DosDisplayChar(key);  // a key read from a file is echoed like a typed one
    return key;
}

void DosDisplayChar(uint8_t c) {
    Regs r{0x0200, 0, 0, c};
    Int21(r);
}

void* DosGetTransferAddress() {
    uint16_t segment, offset, ax = 0x2F00;
    asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %1\n\tpopw %%es"
                 : "+a"(ax), "=r"(segment), "=b"(offset)
                 :
                 : "memory", "cc");
    // An area outside the data segment (set by someone else) cannot be
    // named by a near pointer; the program's own default stands for it.
    if (segment != DataSegment()) return DefaultTransferArea;
    return reinterpret_cast<void*>(static_cast<uint32_t>(offset));
}

void DosSetTransferAddress(void* area) {
    Regs r{0x1A00, 0, 0, Near(area)};
    Int21(r);
}

uint8_t DosGetVersion() {
    Regs r{0x3000, 0, 0, 0};
    Int21(r);
    return static_cast<uint8_t>(r.ax);
}

DosResult DosCreateDirectory(const char* path) {
    Regs r{0x3900, 0, 0, Near(path)};
    return Call(r);
}

DosResult DosCreateFile(const char* path, uint16_t attribute) {
    Regs r{0x3C00, 0, attribute, Near(path)};
    DosResult result = Call(r);
    if (!result.carry) {
        uint16_t i = 0;
        for (; path[i] && i < WrittenPathSize - 1; ++i) WrittenPath[i] = path[i];
        WrittenPath[i] = 0;
        WrittenHandle = result.value;
        Writing = path[i] == 0;  // a cut path could name another file
    }
    return result;
}

DosResult DosOpenFile(const char* path, uint8_t mode) {
    Regs r{static_cast<uint16_t>(0x3D00 | mode), 0, 0, Near(path)};
    return Call(r);
}

DosResult DosClose(uint16_t handle) {
    if (Writing && handle == WrittenHandle) Writing = 0;
    Regs r{0x3E00, handle, 0, 0};
    return Call(r);
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
    Regs r{0x3F00, handle, count, Near(buffer)};
    return Call(r);
}

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
#ifdef SFX_DOS_BREAK_TEST
    if (++WritesSoFar == BreakAtWrite) asm volatile("int $0x23" ::: "memory");
#endif
    Regs r{0x4000, handle, count, Near(buffer)};
    return Call(r);
}

DosResult DosDelete(const char* path) {
    Regs r{0x4100, 0, 0, Near(path)};
    return Call(r);
}

DosResult DosSeek(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t* position) {
    Regs r{static_cast<uint16_t>(0x4200 | origin), handle, static_cast<uint16_t>(offset >> 16),
           static_cast<uint16_t>(offset)};
    DosResult result = Call(r);
    if (!result.carry && position) *position = static_cast<uint32_t>(r.dx) << 16 | r.ax;
    return result;
}

DosResult DosAllocate(uint16_t paragraphs, uint16_t* largest) {
    uint32_t free = (FreeEnd - FreeNext) / 16;
    if (paragraphs > free) {
        if (largest) *largest = static_cast<uint16_t>(free);
        return DosResult{DosErrorNoMemory, 1};
    }
    LastBlock = FreeNext;
    FreeNext += static_cast<uint32_t>(paragraphs) * 16;
    return DosResult{static_cast<uint16_t>(DataSegment() + LastBlock / 16), 0};
}

DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    uint16_t ds = DataSegment();
    if (segment == DosPspSegment) {
        // The program's own block already holds exactly the code, the data
        // segment and its free part; a smaller size would cut the blocks
        // handed out from that free part, so it stays as start-up left it.
        if (paragraphs < ProgramParagraphs) paragraphs = ProgramParagraphs;
        uint16_t error;
        if (ResizeDosBlock(segment, paragraphs, error)) return DosResult{error, 1};
        return DosResult{segment, 0};
    }
    uint32_t offset = static_cast<uint32_t>(static_cast<uint16_t>(segment - ds)) * 16;
    if (segment < ds || offset >= FreeEnd) return DosResult{9, 1};  // not a block
    uint32_t end = offset + static_cast<uint32_t>(paragraphs) * 16;
    if (offset == LastBlock) {
        if (end > FreeEnd) return DosResult{DosErrorNoMemory, 1};
        FreeNext = end;
        return DosResult{segment, 0};
    }
    // An earlier block may shrink in place; its memory is not reused.
    if (end <= LastBlock) return DosResult{segment, 0};
    return DosResult{DosErrorNoMemory, 1};
}

void* DosBlockAddress(uint16_t segment) {
    uint16_t ds = DataSegment();
    if (segment < ds || static_cast<uint16_t>(segment - ds) >= 0x1000) return nullptr;
    return reinterpret_cast<void*>(static_cast<uint32_t>(segment - ds) * 16);
}

void DosTerminate(uint8_t code) {
    Regs r{static_cast<uint16_t>(0x4C00 | code), 0, 0, 0};
    Int21(r);
    __builtin_unreachable();
}

DosResult DosFindFirst(const char* path, uint16_t attributes) {
    Regs r{0x4E00, 0, attributes, Near(path)};
    return Call(r);
}

DosResult DosRename(const char* oldPath, const char* newPath) {
    uint16_t ax = 0x5600, dx = Near(oldPath);
    uint32_t di = Near(newPath);
    uint8_t carry;
    asm volatile("int $0x21\n\tsetc %0"
                 : "=qm"(carry), "+a"(ax), "+d"(dx), "+D"(di)
                 :
                 : "memory", "cc", "bx", "cx", "si");
    return DosResult{ax, carry};
}

DosResult DosSetFileDateTime(uint16_t handle, uint16_t date, uint16_t time) {
    Regs r{0x5701, handle, time, date};
    return Call(r);
}

uint16_t DosGetPsp() { return DosPspSegment; }

const uint8_t* DosCommandTail() { return CommandTail; }

const uint8_t* DosEnvironment() { return Environment; }
