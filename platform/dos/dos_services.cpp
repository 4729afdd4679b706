// The DOS services over INT 21h, for the 16-bit image.
//
// Every pointer the driver hands in is a near pointer into the one data
// segment, which DOS takes as DS:offset, or an I/O buffer's address in a
// block beyond that segment (tagged below), which the reads and writes pass
// to DOS as its own segment and the buffer views copy from and to. What lies
// outside the data segment and is no block (the program segment prefix, the
// environment) is copied in at start-up. Memory blocks are DOS's own.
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

// One INT 21h call with DS = segment (DS:DX the buffer of a read or write).
inline uint8_t Int21WithDs(Regs& r, uint16_t segment) {
    uint8_t carry;
    asm volatile("pushw %%ds\n\tmovw %%si, %%ds\n\tint $0x21\n\tpopw %%ds\n\tsetc %0"
                 : "=qm"(carry), "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx)
                 : "S"(static_cast<uint32_t>(segment))
                 : "memory", "cc", "di");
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

// An I/O buffer beyond the data segment is named by its linear address with
// the top bit set: adding a count to it moves it along the buffer, and no
// near pointer (below 64 KB) looks like it.
constexpr uint32_t FarTag = 0x80000000u;

inline bool IsFar(const void* p) { return (reinterpret_cast<uint32_t>(p) & FarTag) != 0; }
inline uint16_t FarSegment(const void* p) {
    return static_cast<uint16_t>((reinterpret_cast<uint32_t>(p) & ~FarTag) >> 4);
}
inline uint32_t FarOffset(const void* p) { return reinterpret_cast<uint32_t>(p) & 15u; }

void CopyFromFar(uint8_t* to, const void* from, uint16_t count) {
    uint32_t d = reinterpret_cast<uint32_t>(to), s = FarOffset(from), n = count;
    asm volatile("pushw %%ds\n\tmovw %3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(d), "+S"(s), "+c"(n)
                 : "r"(FarSegment(from))
                 : "memory");
}

void CopyToFar(void* to, const uint8_t* from, uint16_t count) {
    uint32_t d = FarOffset(to), s = reinterpret_cast<uint32_t>(from), n = count;
    asm volatile("pushw %%es\n\tmovw %3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+D"(d), "+S"(s), "+c"(n)
                 : "r"(FarSegment(to))
                 : "memory");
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

uint16_t ProgramParagraphs;  // the prefix, the code, data and stack

// The views of buffers beyond the data segment: a copy of what is read (a
// decoder takes its input 1,024 bytes a call at most then), and room for the
// most a decoder is offered, to be put there afterwards.
constexpr uint16_t ViewSize = 1024;
constexpr uint16_t RoomSize = 4096;
uint8_t ViewArea[ViewSize];
uint8_t RoomArea[RoomSize];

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

// The block starts as all the memory DOS had; it keeps the prefix, the code,
// data and stack, and gives the rest back, out of which the program's
// blocks are then allocated.
void SizeProgramBlock(uint16_t psp, uint16_t ds) {
    uint16_t have = static_cast<uint16_t>(FarWord(psp, 2) - psp);
    uint16_t need = static_cast<uint16_t>(ds - psp + (reinterpret_cast<uint32_t>(__free_start) + 15) / 16);
    if (have > need) {
        uint16_t paragraphs = need, error;
        if (!ResizeDosBlock(psp, paragraphs, error)) have = need;
    }
    ProgramParagraphs = have;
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

// A read or write of an I/O buffer beyond the data segment names it to DOS
// by its own segment.
static DosResult ReadOrWrite(uint16_t function, uint16_t handle, const void* buffer, uint16_t count) {
    if (!IsFar(buffer)) {
        Regs r{function, handle, count, Near(buffer)};
        return Call(r);
    }
    Regs r{function, handle, count, static_cast<uint16_t>(FarOffset(buffer))};
    DosResult result;
    result.carry = Int21WithDs(r, FarSegment(buffer));
    result.value = r.ax;
    return result;
}

DosResult DosRead(uint16_t handle, void* buffer, uint16_t count) {
    return ReadOrWrite(0x3F00, handle, buffer, count);
}

DosResult DosWrite(uint16_t handle, const void* buffer, uint16_t count) {
#ifdef SFX_DOS_BREAK_TEST
    if (++WritesSoFar == BreakAtWrite) asm volatile("int $0x23" ::: "memory");
#endif
    return ReadOrWrite(0x4000, handle, buffer, count);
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
    Regs r{0x4800, paragraphs, 0, 0};
    DosResult result = Call(r);
    if (result.carry && largest) *largest = r.bx;
    return result;
}

DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs) {
    // The program's own block holds its code, data and stack: it does not
    // shrink below them.
    if (segment == DosPspSegment && paragraphs < ProgramParagraphs) paragraphs = ProgramParagraphs;
    uint16_t error;
    if (ResizeDosBlock(segment, paragraphs, error)) return DosResult{error, 1};
    return DosResult{segment, 0};
}

// A block that lies wholly within the 64 KB of the data segment (its size
// from its memory control block) is reached by a near pointer.
void* DosBlockAddress(uint16_t segment) {
    const uint16_t ds = DataSegment();
    if (segment <= ds) return nullptr;
    const uint32_t start = static_cast<uint32_t>(segment - ds) * 16;
    const uint32_t size = static_cast<uint32_t>(FarWord(static_cast<uint16_t>(segment - 1), 3)) * 16;
    if (start + size > 0x10000) return nullptr;
    return reinterpret_cast<void*>(start);
}

uint8_t* DosBufferAddress(uint16_t segment) {
    if (void* near = DosBlockAddress(segment)) return static_cast<uint8_t*>(near);
    return reinterpret_cast<uint8_t*>(FarTag | static_cast<uint32_t>(segment) * 16);
}

const uint8_t* DosBufferView(const uint8_t* at, uint16_t* count) {
    if (!IsFar(at)) return at;
    if (*count > ViewSize) *count = ViewSize;
    CopyFromFar(ViewArea, at, *count);
    return ViewArea;
}

uint8_t* DosBufferRoom(uint8_t* at) { return IsFar(at) ? RoomArea : at; }

void DosBufferStore(uint8_t* at, const uint8_t* room, uint16_t count) {
    if (IsFar(at)) CopyToFar(at, room, count);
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

// DOS has no symbolic links: a path means what it says.
void DosConfineBelow(const char*) {}

uint16_t DosGetPsp() { return DosPspSegment; }

const uint8_t* DosCommandTail() { return CommandTail; }

const uint8_t* DosEnvironment() { return Environment; }
