#include "driver/expand_member.h"

#include "format/crc16.h"
#ifdef SFX_EXTENSION_RECORDS
#include "format/crc32.h"
#endif
#include "decoders/method10.h"
#include "decoders/method11.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#ifdef SFX_METHOD14
#include "driver/solid_group.h"
#endif
#include "platform/dos_services.h"

constexpr uint8_t TrackChar = 0xB0;
constexpr uint8_t BlockChar = 0xDB;
constexpr uint16_t WriteShort = 101;

#ifdef SFX_EXTENSION_RECORDS
// A stored member goes from the archive to its file in steps of 32 KB on the
// hosts: a step stays in the processor's first-level data cache from the
// read through both checks to the write, where the 65,024 bytes the buffer
// holds do not (bench_stored's 30 MB copy: about 1.2x faster; steps of 16,
// 48 and 60 KB gained less or lost). The DOS build reads as much as the
// buffer holds.
constexpr uint16_t StoredStep = 32768;
#endif

// Writes the Fill bytes at the start of buffer; 0 or the error code.
static uint16_t FlushOutput(const uint8_t* buffer) {
    if (Driver.expand.Fill == 0) return 0;
    if (Driver.DiscardOutput) {
        Driver.expand.Fill = 0;
        return 0;
    }
    DosResult r = DosWrite(Driver.OutputHandle, buffer, Driver.expand.Fill);
    if (r.carry) return r.value;
    if (r.value < Driver.expand.Fill) return WriteShort;
    Driver.expand.Fill = 0;
    return 0;
}

// The CRC over bytes of a buffer, through its views.
static uint16_t BufferCrc(uint16_t crc, const uint8_t* at, uint16_t count) {
    while (count) {
        uint16_t n = count;
        const uint8_t* view = DosBufferView(at, &n);
        crc = Crc16Update(crc, n, view);
#ifdef SFX_EXTENSION_RECORDS
        if (Driver.WholeCheck.active) Driver.WholeCheck.crc = Crc32Update(Driver.WholeCheck.crc, n, view);
#endif
        at += n;
        count = static_cast<uint16_t>(count - n);
    }
    return crc;
}

void DrawProgress(uint32_t done, uint32_t total, uint16_t width, uint16_t& drawn) {
    while ((done >> 16) != 0 || (total >> 16) != 0) {
        done >>= 1;
        total >>= 1;
    }
    uint32_t count = width;
    if (total != 0) {
        count = (done * width) / total;
        if (count > width) count = width;
    }
    const uint16_t old = drawn;
    drawn = static_cast<uint16_t>(count);
#ifdef SFX_EXTENSION_RECORDS
    if (Driver.NoBar) return;
#endif
    for (uint16_t i = old; i < drawn; ++i) DosDisplayChar(BlockChar);
}

// The bar's track in front of the cells, or the blank a line without a bar
// keeps between the name and the verdict.
__attribute__((always_inline)) static inline void StartBar() {
    DosDisplayChar(' ');
#ifdef SFX_EXTENSION_RECORDS
    if (Driver.NoBar) return;
#endif
    for (uint16_t i = 0; i < ProgressWidth; ++i) DosDisplayChar(TrackChar);
    for (uint16_t i = 0; i < ProgressWidth; ++i) DosDisplayChar(0x08);
}

// What a member's error is shown behind: in a quiet run its name first.
__attribute__((always_inline)) static inline void BeforeError() {
#ifdef SFX_EXTENSION_RECORDS
    ShowHeldName();
#endif
}

uint8_t ExpandMember() {
#ifdef SFX_EXTENSION_RECORDS
    if (!Driver.QuietRun)
#endif
        StartBar();

    const MemberHeader& header = Driver.CurrentHeader;
    const uint8_t method = header.method;
    uint16_t drawn = 0;
    uint16_t crc = 0;
    uint32_t totalRead = 0;
    uint32_t totalProduced = 0;
    uint8_t* out = Driver.OutputBuffer;
    const uint8_t* produced = Driver.InputBuffer;  // the bytes of the last step
    if (method == MethodStored) out = Driver.InputBuffer;
    else if (method == Method10) InitMethod10(Driver.WorkArea);
#ifdef SFX_METHOD14
    else if (method == Method14) {
        // Its bytes come from its solid group's stream.
        if (!OpenGroupMember()) return 0;
    }
#endif
    else InitMethod11(Driver.WorkArea);
    Driver.expand.Fill = 0;
    uint8_t stalled = 0;
    uint8_t done = 0;
    // Set when the data would make the file larger than its header says: a
    // decoder fed such data could fill the disk, so the member ends there as
    // damaged, before the excess is written.
    uint8_t overrun = 0;

    while (!done) {
        uint16_t position = 0;
        const uint32_t remaining = header.compressedSize - totalRead;
        uint16_t count = remaining < Driver.InputBufferSize ? static_cast<uint16_t>(remaining) : Driver.InputBufferSize;
#ifdef SFX_EXTENSION_RECORDS
        if (method == MethodStored && count > StoredStep) count = StoredStep;
#endif
#ifdef SFX_METHOD14
        uint8_t groupLast = 0;
        DosResult r = method == Method14 ? ReadGroupInput(Driver.InputBuffer, Driver.InputBufferSize, &groupLast)
                                           : DosRead(Driver.MemberHandle, Driver.InputBuffer, count);
#else
        DosResult r = DosRead(Driver.MemberHandle, Driver.InputBuffer, count);
#endif
        if (r.carry) {
            BeforeError();
            ReportError(r.value);
            return 0;
        }
        uint16_t left = r.value;
        totalRead += left;
        uint8_t lastInput = (left == 0 || totalRead == header.compressedSize) ? 1 : 0;
#ifdef SFX_METHOD14
        if (method == Method14) lastInput = groupLast;
#endif

        for (;;) {
            uint16_t inputCount = left;
            uint16_t outputCount;
            if (method == MethodStored) {
                if (left > header.expandedSize - totalProduced) {
                    overrun = 1;
                    break;
                }
                Driver.expand.Fill = left;
                outputCount = left;
                const uint16_t e = FlushOutput(Driver.InputBuffer);
                if (e) {
                    BeforeError();
                    ReportError(e);
                    return 0;
                }
                done = lastInput;
            } else {
                uint16_t room = static_cast<uint16_t>(Driver.OutputBufferSize - Driver.expand.Fill);
                if (room <= FlushThreshold) {
                    const uint16_t e = FlushOutput(Driver.OutputBuffer);
                    if (e) {
                        BeforeError();
                        ReportError(e);
                        return 0;
                    }
                    room = Driver.OutputBufferSize;
                }
                if (room > RoomCap) room = RoomCap;
                outputCount = room;
                // The decoder works on views of the buffers; a view that
                // holds only part of the block is not the member's last input.
                const uint8_t* const in = DosBufferView(Driver.InputBuffer + position, &inputCount);
                const uint8_t last = inputCount == left ? lastInput : 0;
                uint8_t* const at = Driver.OutputBuffer + Driver.expand.Fill;
                uint8_t* const to = DosBufferRoom(at);
                if (method == Method10)
                    done = ExpandMethod10(in, inputCount, to, outputCount, Driver.WorkArea, last);
#ifdef SFX_METHOD14
                else if (method == Method14)
                    done = ExpandGroupMember(in, inputCount, to, outputCount, last);
#endif
                else
                    done = ExpandMethod11(in, inputCount, to, outputCount, Driver.WorkArea, last);
                if (inputCount > left) inputCount = left;          // a decoder cannot take more
                if (outputCount > room) outputCount = room;        // than it was offered
                DosBufferStore(at, to, outputCount);
                produced = to;
                Driver.expand.Fill = static_cast<uint16_t>(Driver.expand.Fill + outputCount);
                position = static_cast<uint16_t>(position + inputCount);
                stalled = (inputCount == 0 && outputCount == 0) ? static_cast<uint8_t>(stalled + 1) : 0;
                if (stalled >= StalledCallLimit) done = 1;  // the CRC decides
            }
            if (outputCount > header.expandedSize - totalProduced) {
                overrun = 1;
                break;
            }
            crc = BufferCrc(crc, produced, outputCount);
            totalProduced += outputCount;
            DrawProgress(totalProduced, header.expandedSize, ProgressWidth, drawn);
            if (done) break;
            left = static_cast<uint16_t>(left - inputCount);
            if (left == 0) break;
        }
        if (overrun) break;
    }

#ifdef SFX_EXTENSION_RECORDS
    if (!Driver.NoBar)
#endif
        for (uint16_t i = 0; i < drawn; ++i) DosDisplayChar(0x08);
#ifdef SFX_EXTENSION_RECORDS
    // The file's last bytes are in: it is whole, and its CRC-32 decides too.
    const WholeFileCheck& whole = Driver.WholeCheck;
    const bool wholeBad = whole.active && whole.last && whole.crc != whole.expected;
#else
    const bool wholeBad = false;
#endif
#ifdef SFX_METHOD14
    // The CRC of the bytes a broken stream gave says nothing of the rest.
    const bool groupShort = method == Method14 && !GroupMemberWhole();
#else
    const bool groupShort = false;
#endif
    if (overrun || crc != header.crc || wholeBad || groupShort) {
        BeforeError();
        StartErrorLine();
        PrintLine("CRC mismatch, file damaged.");
        RaiseExitCode(1);
        return 0;
    }
    const uint16_t e = FlushOutput(out);
    if (e) {
        BeforeError();
        ReportError(e);
        return 0;
    }
#ifdef SFX_EXTENSION_RECORDS
    if (Driver.QuietRun) return 1;
    if (Driver.WholeCheck.active && !Driver.WholeCheck.last) {
        PrintString(LineEnd);
        return 1;
    }
#endif
    PrintLine("Finished. ");
    return 1;
}
