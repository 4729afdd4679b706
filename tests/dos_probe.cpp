// A program of its own over the DOS services, linked into a DOS image in
// place of the driver: it prints what each service gives, one "name value"
// line each, so that the platform is checked under DOS without the extractor
// around it.
#include "driver/startup.h"
#include "platform/dos_services.h"

extern "C" uint8_t __free_start[];  // the end of data and stack, from the linker script

namespace {

void Put(const char* s) {
    while (*s) DosDisplayChar(static_cast<uint8_t>(*s++));
}

void PutNumber(uint32_t v) {
    char digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) DosDisplayChar(static_cast<uint8_t>(digits[--n]));
}

void Line(const char* name, uint32_t value) {
    Put(name);
    Put(" ");
    PutNumber(value);
    Put("\r\n");
}

// "ok" or "fail <code>".
void Outcome(const char* name, DosResult r) {
    Put(name);
    if (r.carry) {
        Put(" fail ");
        PutNumber(r.value);
    } else {
        Put(" ok");
    }
    Put("\r\n");
}

const char* OwnPath() {
    const uint8_t* e = DosEnvironment();
    while (*e) {
        while (*e) ++e;
        ++e;
    }
    return reinterpret_cast<const char*>(e + 3);
}

uint16_t FarWord(uint16_t segment, uint16_t offset) {
    uint16_t v;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(v)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset)));
    return v;
}

// The size of the program's DOS block, from the memory control block in
// front of its prefix, and what it has to hold: the prefix, the code, data
// and stack.
void ProgramBlock() {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=r"(ds));
    const uint16_t psp = DosGetPsp();
    Line("block", FarWord(static_cast<uint16_t>(psp - 1), 3));
    Line("block-needed", static_cast<uint16_t>(ds - psp + (reinterpret_cast<uint32_t>(__free_start) + 15) / 16));
}

void Memory() {
    uint16_t largest = 0;
    Line("free-start", reinterpret_cast<uint32_t>(__free_start));
    DosResizeBlock(DosGetPsp(), 0x400);
    ProgramBlock();
    Outcome("allocate-all", DosAllocate(0xFFFF, &largest));
    Line("largest", largest);
    DosResult r = DosAllocate(2514, &largest);
    Outcome("allocate-work", r);
    uint8_t* work = static_cast<uint8_t*>(DosBlockAddress(r.value));
    DosResult s = DosAllocate(64, &largest);
    uint8_t* second = static_cast<uint8_t*>(DosBlockAddress(s.value));
    Line("apart", static_cast<uint32_t>(second - work));
    for (uint16_t i = 0; i < 40214; ++i) work[i] = static_cast<uint8_t>(i);
    for (uint16_t i = 0; i < 1024; ++i) second[i] = 0xEE;
    uint32_t sum = 0;
    for (uint16_t i = 0; i < 40214; ++i) sum += work[i];
    Line("work-sum", sum);
    DosAllocate(0xFFFF, &largest);
    Line("largest-after", largest);
    Outcome("allocate-too-much", DosAllocate(static_cast<uint16_t>(largest + 1), &largest));

    // The newest block shrinks and grows in place; an older one only shrinks.
    Outcome("shrink-newest", DosResizeBlock(s.value, 32));
    DosResult t = DosAllocate(16, &largest);
    Line("after-shrunk", static_cast<uint32_t>(static_cast<uint8_t*>(DosBlockAddress(t.value)) - second));
    Outcome("grow-newest", DosResizeBlock(t.value, 48));
    Outcome("grow-older", DosResizeBlock(s.value, 64));
    Outcome("shrink-older", DosResizeBlock(s.value, 16));
}

// An I/O buffer beyond the data segment: DOS reads into it and writes from
// it, the views copy out of it and into it.
void Buffers() {
    uint16_t largest = 0;
    DosResult b = DosAllocate(4064, &largest);
    Outcome("allocate-buffer", b);
    Line("buffer-near", DosBlockAddress(b.value) != nullptr);
    uint8_t* buffer = DosBufferAddress(b.value);
    const uint16_t own = DosOpenFile(OwnPath(), 0).value;
    Line("buffer-read", DosRead(own, buffer, 65024).value);
    DosClose(own);
    uint16_t n = 2;
    const uint8_t* view = DosBufferView(buffer, &n);
    Line("view-mz", n == 2 && view[0] == 'M' && view[1] == 'Z');
    n = 5000;
    DosBufferView(buffer + 60000, &n);
    Line("view-count", n);
    uint8_t* room = DosBufferRoom(buffer + 65000);
    for (uint16_t i = 0; i < 24; ++i) room[i] = static_cast<uint8_t>('a' + i);
    DosBufferStore(buffer + 65000, room, 24);
    n = 24;
    view = DosBufferView(buffer + 65000, &n);
    Put("view-stored ");
    for (uint16_t i = 0; i < n; ++i) DosDisplayChar(view[i]);
    Put("\r\n");
    const uint16_t out = DosCreateFile("FAR.BIN", 0).value;
    Line("buffer-write", DosWrite(out, buffer + 65000, 24).value);
    DosClose(out);
}

void Files() {
    DosResult r = DosOpenFile(OwnPath(), 0);
    Outcome("open-own", r);
    const uint16_t own = r.value;
    char mz[3] = {0, 0, 0};
    r = DosRead(own, mz, 2);
    Line("read-own", r.value);
    Put(mz);
    Put("\r\n");
    uint32_t position = 0;
    DosSeek(own, DosSeekFromCurrent, 100000, &position);
    Line("seek-current", position);
    DosSeek(own, DosSeekFromStart, 0x12345, &position);
    Line("seek-start", position);
    Line("read-past-end", DosRead(own, mz, 2).value);
    Outcome("open-missing", DosOpenFile("NOFILE.XYZ", 0));

    Outcome("mkdir", DosCreateDirectory("SUB"));
    Outcome("mkdir-again", DosCreateDirectory("SUB"));
    r = DosCreateFile("SUB\\NEW.TXT", 0);
    Outcome("create", r);
    Line("write", DosWrite(r.value, "hello\r\n", 7).value);
    Outcome("date", DosSetFileDateTime(r.value, 0x5A21, 0x6000));
    Outcome("close", DosClose(r.value));
    Outcome("close-again", DosClose(r.value));
    Outcome("create-missing-dir", DosCreateFile("NODIR\\X.TXT", 0));
    Outcome("create-over-dir", DosCreateFile("SUB", 0));

    uint8_t area[43];
    void* saved = DosGetTransferAddress();
    DosSetTransferAddress(area);
    Outcome("find", DosFindFirst("SUB\\NEW.TXT", 7));
    Put("found ");
    Put(reinterpret_cast<const char*>(area + 30));
    Put("\r\n");
    Outcome("find-dir", DosFindFirst("SUB", 7));
    Outcome("find-missing", DosFindFirst("NODIR\\X.TXT", 7));
    Line("area-kept", DosGetTransferAddress() == area);
    DosSetTransferAddress(saved);
    Line("area-restored", DosGetTransferAddress() == saved);
    DosClose(DosCreateFile("DEL.TXT", 0).value);
    Outcome("delete", DosDelete("DEL.TXT"));
    Outcome("delete-missing", DosDelete("GONE.TXT"));
}

}  // namespace

[[noreturn]] void Start() {
    Put("tail [");
    for (const uint8_t* t = DosCommandTail(); *t != 0x0D; ++t) DosDisplayChar(*t);
    Put("]\r\n");
    Line("version", DosGetVersion());
    Put("path ");
    Put(OwnPath());
    Put("\r\n");
    const uint8_t* tail = DosCommandTail();
    if (tail[0] == ' ' && tail[1] == 'K') {
        // Keys only: echo each one read until the input ends.
        Put("keys [");
        int16_t k;
        while ((k = DosReadKey()) >= 0) {
        }
        Put("]\r\n");
        DosTerminate(3);
    }
    Memory();
    Buffers();
    Files();
    Put("bytes \xB0\xDB\x08\x09|\r\n");
    DosTerminate(42);
}
