#include "decoders/method10.h"

// One resumable state machine. The fields of Method10State are loaded into
// locals once per call and stored back once at a suspension; the tables are
// changed in place. A call stops wherever its input or its room runs out and
// resumePoint says where the next one goes on:
//   0  between codes: reading a code, if there is room
//   1  before the flag of a code (flag mode), waiting for an input byte
//   2  before the first bits of a value, waiting for an input byte
//   3  bytes of a string still on DecodeStack, waiting for room
//   4  inside a run, waiting for room
//   5  before the whole middle byte of a value, waiting for an input byte
//   6  before the byte that holds a value's last bits, waiting for an input byte
//
// Damaged data: a chain is followed only through entries 1 to 7935 and only
// while DecodeStack has room for the chain's final literal. A chain that
// names an entry above 7935, or that has not reached a literal after 7935
// entries (it loops), is cut there and gets the byte 0xFF as its first byte,
// like an entry not in use. The string then goes out as far as it was built
// and decoding goes on; the CRC reports the member as damaged.
//
// previousByte at the start of a member: InitMethod10 sets it to 0, so a
// member whose data begin with a marker and a count repeats the byte 0x00.
// Well-formed data never begin with a run.

namespace {

using namespace method10;

inline uint16_t Load16(const uint8_t* p) {
    return static_cast<uint16_t>(static_cast<uint16_t>(p[0]) |
                                 static_cast<uint16_t>(static_cast<uint16_t>(p[1]) << 8));
}

inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void Store32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// 2^w in flag mode, 2^w - 256 in plain mode: the entry number at which w grows.
inline uint16_t CodeLimitFor(uint16_t width, uint16_t flagMode) {
    uint16_t limit = static_cast<uint16_t>(1u << width);
    if (!flagMode) limit = static_cast<uint16_t>(limit - 256u);
    return limit;
}

// The replacement scan once all entries are in use. It visits the entries
// from scanPosition + 1 upward, going on from 7935 to 1, lowers each count by
// 1 (8-bit) and stops at a count that falls to 0 or after scanPosition itself
// (a full pass). The chosen entry is the first visited with the smallest
// count; scanPosition becomes the last entry visited.
//
// Counts are set to 2 or 4 and the entry whose count reaches 0 is the one
// chosen and set to 2 again, so a scan meets counts of 1 to 4 and stops at
// the first 1, which is then the smallest: in practice after three or four
// entries. That path is kept short; a count of 0 (which would take the
// choice and not stop the scan) and a full pass are handled apart.
uint16_t ReplacementScan(uint8_t* usageCount, uint16_t& scanPosition) {
    const uint16_t last = scanPosition;
    uint16_t e = last;  // the entry visited last
    uint8_t count;
    for (;;) {
        // Four entries at a time while they lie below 7936 and short of the
        // end of a full pass.
        if (e <= MaxEntry - 4 && (last <= e || last > e + 4)) {
            uint8_t* const p = usageCount + e + 1;
            const uint32_t four = Load32(p);
            // The lowest byte flagged here is the first count below 2, or a
            // count of 0x82 or more (never met; it is left to the loop below).
            const uint32_t flags = (four - 0x02020202u) & 0x80808080u;
            if (flags == 0) {
                Store32(p, four - 0x01010101u);
                e = static_cast<uint16_t>(e + 4);
                continue;
            }
            const uint16_t k = static_cast<uint16_t>(__builtin_ctz(flags) >> 3);
            if (p[k] == 1) {
                for (uint16_t i = 0; i <= k; ++i) --p[i];
                e = static_cast<uint16_t>(e + k + 1);
                scanPosition = e;
                return e;
            }
        }
        e = e == MaxEntry ? 1 : static_cast<uint16_t>(e + 1);
        count = usageCount[e];
        usageCount[e] = static_cast<uint8_t>(count - 1);
        if (count <= 1 || e == last) break;
    }
    uint16_t candidate = e;
    if (count == 0) {
        // The first 0 is the smallest; the scan goes on to its usual end.
        while (e != last) {
            e = e == MaxEntry ? 1 : static_cast<uint16_t>(e + 1);
            count = usageCount[e];
            usageCount[e] = static_cast<uint8_t>(count - 1);
            if (count == 1) break;
        }
    } else if (count > 1) {
        // A full pass over counts of 2 and more, all 1 lower now: the first
        // smallest in the order of the visit.
        uint16_t v = last;
        uint8_t smallest = 0xFF;
        for (uint16_t n = 0; n < MaxEntry; ++n) {
            v = v == MaxEntry ? 1 : static_cast<uint16_t>(v + 1);
            if (usageCount[v] < smallest) {
                smallest = usageCount[v];
                candidate = v;
            }
        }
    }
    scanPosition = e;
    return candidate;
}

}  // namespace

void InitMethod10(uint8_t* workArea) {
    workArea[OffCodeWidth] = 1;
    Store16(workArea + OffCodeLimit, 2);
    workArea[OffFlagMode] = 1;
    Store16(workArea + OffHighestEntry, 0);
    Store16(workArea + OffPreviousCode, 0);
    Store16(workArea + OffScanPosition, 1);
    Store16(workArea + OffStackDepth, 0);
    Store16(workArea + OffHistoryReferences, 0);
    Store16(workArea + OffHistoryPosition, 0);
    Store16(workArea + OffRunPending, 0);
    Store16(workArea + OffPreviousByte, 0);
    Store16(workArea + OffBitPosition, 0);
    Store16(workArea + OffResumePoint, 0);
    uint8_t* history = workArea + OffCodeHistory;
    for (uint16_t i = 0; i < HistorySize; ++i) history[i] = 0;
}

uint8_t ExpandMethod10(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                      uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput) {
    uint8_t* const stack = workArea + OffDecodeStack;
    uint8_t* const stackEnd = stack + StackSize;
    uint8_t* const prefixTable = workArea + OffPrefixTable;
    uint8_t* const suffixTable = workArea + OffSuffixTable;
    uint8_t* const usageCount = workArea + OffUsageCount;
    uint8_t* const history = workArea + OffCodeHistory;

    uint16_t width = workArea[OffCodeWidth];
    uint16_t codeLimit = Load16(workArea + OffCodeLimit);
    uint16_t flagMode = workArea[OffFlagMode];
    uint16_t highestEntry = Load16(workArea + OffHighestEntry);
    uint16_t firstByte = Load16(workArea + OffFirstByte);
    uint16_t previousCode = Load16(workArea + OffPreviousCode);
    uint16_t currentCode = Load16(workArea + OffCurrentCode);  // bits gathered, then the code value
    uint16_t scanPosition = Load16(workArea + OffScanPosition);
    uint16_t stackDepth = Load16(workArea + OffStackDepth);
    uint16_t historyReferences = Load16(workArea + OffHistoryReferences);
    uint16_t historyPosition = Load16(workArea + OffHistoryPosition);
    uint16_t runPending = Load16(workArea + OffRunPending);
    uint16_t runRemaining = Load16(workArea + OffRunRemaining);
    uint8_t previousByte = workArea[OffPreviousByte];
    uint16_t bitPosition = Load16(workArea + OffBitPosition);
    uint16_t flagBit = Load16(workArea + OffFlagBit);
    uint16_t bitsWanted = Load16(workArea + OffBitsWanted);
    uint16_t resumePoint = Load16(workArea + OffResumePoint);

    const uint8_t* in = input;
    const uint8_t* const inEnd = input + inputCount;
    uint8_t* out = output;
    uint8_t* const outEnd = output + outputCount;
    uint8_t result = 0;

    switch (resumePoint) {
        case 1: goto ReadFlag;
        case 2: goto ReadValue;
        case 3: goto PassString;
        case 4: goto WriteRun;
        case 5: goto MiddleByte;
        case 6: goto LastBits;
        default: break;
    }

NextCode:
    if (out == outEnd) {
        if (in == inEnd && lastInput) {
            result = 1;
            goto Store;
        }
        resumePoint = 0;
        goto Suspend;
    }
    if (inEnd - in >= 3) {
        // Fast path: a whole code (at most 14 bits from bitPosition) lies in
        // the next three bytes.
        uint32_t bits = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                        static_cast<uint32_t>(in[2]) << 16;
        bits >>= bitPosition;
        uint16_t used;
        if (flagMode) {
            // Flag 1: a w-bit number; flag 0: an 8-bit literal, -(v + 1).
            const uint16_t flag = static_cast<uint16_t>(bits & 1u);
            const uint16_t valueBits = flag ? width : 8;
            const uint16_t value = static_cast<uint16_t>((bits >> 1) & ((1u << valueBits) - 1u));
            currentCode = static_cast<uint16_t>(value ^ static_cast<uint16_t>(flag - 1u));
            used = static_cast<uint16_t>(valueBits + 1);
        } else {
            currentCode = static_cast<uint16_t>((bits & ((1u << width) - 1u)) - 256u);
            used = width;
        }
        bitPosition = static_cast<uint16_t>(bitPosition + used);
        in += bitPosition >> 3;
        bitPosition &= 7;
        goto HaveCode;
    }
    bitsWanted = width;
    if (flagMode) {
    ReadFlag:
        if (in == inEnd) {
            resumePoint = 1;
            goto InputGone;
        }
        flagBit = static_cast<uint16_t>((*in >> bitPosition) & 1u);
        if (!flagBit) bitsWanted = 8;
        if (++bitPosition == 8) {
            bitPosition = 0;
            ++in;
        }
    }
ReadValue:
    if (in == inEnd) {
        resumePoint = 2;
        goto InputGone;
    }
    {
        const uint16_t available = static_cast<uint16_t>(8u - bitPosition);
        if (available > bitsWanted) {
            currentCode = static_cast<uint16_t>((*in >> bitPosition) & ((1u << bitsWanted) - 1u));
            bitPosition = static_cast<uint16_t>(bitPosition + bitsWanted);
            goto HaveValue;
        }
        // From here bitPosition holds the bits still to come and bitsWanted
        // the bits gathered.
        currentCode = static_cast<uint16_t>(*in++ >> bitPosition);
        bitPosition = static_cast<uint16_t>(bitsWanted - available);
        bitsWanted = available;
    }
    if (bitPosition >= 8) {
    MiddleByte:
        if (in == inEnd) {
            resumePoint = 5;
            goto InputGone;
        }
        currentCode = static_cast<uint16_t>(currentCode | (static_cast<uint16_t>(*in++) << bitsWanted));
        bitsWanted = static_cast<uint16_t>(bitsWanted + 8);
        bitPosition = static_cast<uint16_t>(bitPosition - 8);
    }
    if (bitPosition != 0) {
    LastBits:
        if (in == inEnd) {
            resumePoint = 6;
            goto InputGone;
        }
        // The byte stays current with bitPosition bits of it used.
        currentCode = static_cast<uint16_t>(
            currentCode | (static_cast<uint16_t>(*in & ((1u << bitPosition) - 1u)) << bitsWanted));
    }

HaveValue:
    if (flagMode) {
        if (!flagBit) currentCode = static_cast<uint16_t>(~currentCode);  // -(v + 1)
    } else {
        currentCode = static_cast<uint16_t>(currentCode - 256u);
    }
HaveCode:
    if (currentCode == 0) {
        // The end code: whatever follows it is not read.
        in = inEnd;
        result = 1;
        goto Store;
    }

    // Expand the code onto DecodeStack, its last byte first. The stack
    // grows down from its end, so that the string lies in order in its last
    // stackDepth bytes.
    {
        uint8_t* top = stackEnd;
        if (static_cast<int16_t>(currentCode) > 0 && currentCode > highestEntry) {
            *--top = 0xFF;
            firstByte = 0xFFFF;
        } else {
            uint16_t c = currentCode;
            // Entries 1 to 7935 only, and no more than the stack can hold
            // in front of the chain's first byte.
            // The last eight bytes pushed (the string's first eight) are
            // also kept in two registers, in the order they go out.
            uint8_t marker = 0;
            uint32_t low = 0, high = 0;
            while (static_cast<uint16_t>(c - 1u) < MaxEntry && top != stack + 1) {
                usageCount[c] = 4;
                const uint8_t b = suffixTable[c];
                marker |= static_cast<uint8_t>(b == RunMarker);
                *--top = b;
                high = high << 8 | low >> 24;
                low = low << 8 | b;
                c = Load16(prefixTable + 2u * c);
            }
            uint8_t b = 0xFF;
            firstByte = 0xFFFF;
            if (static_cast<int16_t>(c) <= 0) {
                b = static_cast<uint8_t>(~c);
                marker |= static_cast<uint8_t>(b == RunMarker);
                firstByte = b;
            }
            *--top = b;
            high = high << 8 | low >> 24;
            low = low << 8 | b;
            stackDepth = static_cast<uint16_t>(stackEnd - top);
            if (!marker && !runPending && stackDepth <= 8 && outEnd - out >= 8) {
                // A short string of plain bytes goes out from the registers
                // (eight bytes written, within the room; those behind the
                // string are overwritten later or not counted).
                Store32(out, low);
                Store32(out + 4, high);
                out += stackDepth;
                previousByte = out[-1];
                stackDepth = 0;
                goto StringDone;
            }
        }
        stackDepth = static_cast<uint16_t>(stackEnd - top);
    }

PassString:
    // Through the run-length layer, first byte first.
    while (stackDepth != 0) {
        if (out == outEnd) {
            resumePoint = 3;
            goto Suspend;
        }
        if (!runPending) {
            // Plain bytes go straight out, as many as there is room for, up
            // to the next marker.
            const uint8_t* from = stackEnd - stackDepth;
            const uint16_t room = static_cast<uint16_t>(outEnd - out);
            const uint8_t* const end = from + (stackDepth < room ? stackDepth : room);
            uint8_t* const start = out;
            while (from != end && *from != RunMarker) *out++ = *from++;
            if (out != start) previousByte = out[-1];
            stackDepth = static_cast<uint16_t>(stackEnd - from);
            if (from == end) continue;
            // The marker: it writes nothing, its count follows.
            --stackDepth;
            runPending = 1;
            continue;
        }
        {
            const uint8_t b = *(stackEnd - stackDepth--);
            if (b == 0) {
                *out++ = RunMarker;
                runPending = 0;
                continue;
            }
            runRemaining = static_cast<uint16_t>(b - 1u);
        }
    WriteRun:
        {
            const uint16_t room = static_cast<uint16_t>(outEnd - out);
            if (runRemaining > room) {
                for (uint16_t i = 0; i < room; ++i) *out++ = previousByte;
                runRemaining = static_cast<uint16_t>(runRemaining - room);
                resumePoint = 4;
                goto Suspend;
            }
            for (uint16_t i = 0; i < runRemaining; ++i) *out++ = previousByte;
            runPending = 0;
        }
    }

StringDone:
    // Update the model; the first code of a member adds nothing.
    if (previousCode != 0) {
        const uint8_t isReference = static_cast<int16_t>(currentCode) > 0 ? 1 : 0;
        historyReferences = static_cast<uint16_t>(historyReferences + isReference - history[historyPosition]);
        history[historyPosition] = isReference;
        if (++historyPosition == HistorySize) historyPosition = 0;

        const uint16_t newFlagMode = historyReferences < PlainThreshold ? 1 : 0;
        if (newFlagMode != flagMode) {
            flagMode = newFlagMode;
            codeLimit = CodeLimitFor(width, flagMode);
        }

        uint16_t entry;
        if (highestEntry < MaxEntry) {
            entry = ++highestEntry;
            if (highestEntry >= codeLimit) {
                ++width;
                codeLimit = CodeLimitFor(width, flagMode);
            }
        } else {
            entry = ReplacementScan(usageCount, scanPosition);
        }
        Store16(prefixTable + 2u * entry, previousCode);
        suffixTable[entry] = static_cast<uint8_t>(firstByte);
        usageCount[entry] = 2;
    }
    previousCode = currentCode;
    goto NextCode;

InputGone:
    if (lastInput) {
        result = 1;  // the bits of an unfinished code are dropped
        goto Store;
    }
Suspend:
    workArea[OffCodeWidth] = static_cast<uint8_t>(width);
    Store16(workArea + OffCodeLimit, codeLimit);
    workArea[OffFlagMode] = static_cast<uint8_t>(flagMode);
    Store16(workArea + OffHighestEntry, highestEntry);
    Store16(workArea + OffFirstByte, firstByte);
    Store16(workArea + OffPreviousCode, previousCode);
    Store16(workArea + OffCurrentCode, currentCode);
    Store16(workArea + OffScanPosition, scanPosition);
    Store16(workArea + OffStackDepth, stackDepth);
    Store16(workArea + OffHistoryReferences, historyReferences);
    Store16(workArea + OffHistoryPosition, historyPosition);
    Store16(workArea + OffRunPending, runPending);
    Store16(workArea + OffRunRemaining, runRemaining);
    Store16(workArea + OffPreviousByte, previousByte);
    Store16(workArea + OffBitPosition, bitPosition);
    Store16(workArea + OffFlagBit, flagBit);
    Store16(workArea + OffBitsWanted, bitsWanted);
    Store16(workArea + OffResumePoint, resumePoint);
    inputCount = static_cast<uint16_t>(in - input);
    outputCount = static_cast<uint16_t>(out - output);
    return result;

Store:
    // The member is complete. Its state is stored all the same, with a
    // marker still waiting for its count dropped.
    resumePoint = 0;
    runPending = 0;
    stackDepth = 0;
    goto Suspend;
}
