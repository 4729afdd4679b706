#include "decoders/method10.h"

#include "format/byte_access.h"

// One resumable state machine. The fields of Method10State are loaded into
// locals once per call and stored back once at a suspension; the tables are
// changed in place. A call stops wherever its input or its room runs out and
// resumePoint (ResumePoint below) says where the next one goes on.
//
// Speed: between codes, while four input bytes remain, some room is left and
// no marker waits for its count, FastLoop takes over (an inffast of its own):
// it reads each code from one 32-bit load, builds the string once on
// DecodeStack and copies it out, and leaves every harder case (a marker, a
// string longer than the room, the end code, the last input bytes) to the
// general path at the very point it stopped. Both paths build strings with
// BuildString and update the model with UpdateModel, so they cannot drift
// apart. On 64-bit
// little-endian hosts short strings go out from a register and the
// replacement scan takes eight counts at a time; elsewhere (the 16-bit build
// among them, or with SFX_METHOD10_PORTABLE) strings are copied byte by byte
// and the scan takes four counts in 32-bit arithmetic. The tests run both.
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

// What each resumePoint waits for. Values outside 1 to 6 count as
// WaitNextCode.
enum ResumePoint : uint16_t {
    WaitNextCode = 0,    // nothing: a new code is read, if there is room
    WaitFlag = 1,        // an input byte for the flag of a code (flag mode)
    WaitFirstBits = 2,   // an input byte for the first bits of a value
    WaitStringRoom = 3,  // room for the bytes of a string still on DecodeStack
    WaitRunRoom = 4,     // room for the rest of a run (runRemaining bytes)
    WaitMiddleByte = 5,  // an input byte, the whole middle byte of a value
    WaitLastBits = 6,    // an input byte, the one that holds a value's last bits
};

// Words of usage counts for the replacement scan: eight at a time on 64-bit
// little-endian hosts, four elsewhere (the 16-bit build among them).
#if defined(__LP64__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(SFX_METHOD10_PORTABLE)
#define SFX_METHOD10_WIDE 1
typedef uint64_t CountBits;
constexpr uint16_t CountWord = 8;
constexpr CountBits CountOnes = 0x0101010101010101u;
// The first eight bytes of a string as it is built, in the order they go out:
// a short string is written with one store, never read back from the stack.
typedef uint64_t StringHead;
inline CountBits LoadCounts(const uint8_t* p) {
    CountBits v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void StoreCounts(uint8_t* p, CountBits v) { __builtin_memcpy(p, &v, sizeof v); }
inline uint16_t LowestByte(CountBits bit) { return static_cast<uint16_t>(__builtin_ctzll(bit) >> 3); }
#else
typedef uint32_t CountBits;
constexpr uint16_t CountWord = 4;
constexpr CountBits CountOnes = 0x01010101u;
typedef uint16_t StringHead;  // unused here: strings are copied from the stack
inline CountBits LoadCounts(const uint8_t* p) { return Load32(p); }
inline void StoreCounts(uint8_t* p, CountBits v) { Store32(p, v); }
inline uint16_t LowestByte(CountBits bit) {
    uint16_t k = 0;
    while (!(bit & 0x80u)) bit >>= 8, ++k;
    return k;
}
#endif

// The helpers below are written once for the fast loop and the general one.
// On 64-bit hosts they are folded into both; the 16-bit build keeps one copy.
#if defined(SFX_METHOD10_WIDE)
#define SFX_M10_INLINE inline __attribute__((always_inline))
#else
#define SFX_M10_INLINE inline
#endif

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
// entries. That path takes a word of counts at a time; a count of 0 (which
// would take the choice and not stop the scan) and a full pass are handled
// apart, one entry at a time.
struct ScanResult {
    uint16_t candidate;
    uint16_t scanPosition;
};

// The scan's rare ends, from entry e, the one visited last, whose old count
// was 0 or (at the end of a full pass) above 1.
__attribute__((noinline)) ScanResult FinishScan(const uint8_t* usageCountConst, uint16_t last, uint16_t e,
                                                uint8_t count) {
    uint8_t* const usageCount = const_cast<uint8_t*>(usageCountConst);
    uint16_t candidate = e;
    if (count == 0) {
        // The first 0 is the smallest; the scan goes on to its usual end.
        while (e != last) {
            e = e == LastEntry ? 1 : static_cast<uint16_t>(e + 1);
            count = usageCount[e];
            usageCount[e] = static_cast<uint8_t>(count - 1);
            if (count == 1) break;
        }
    } else {
        // A full pass over counts of 2 and more, all 1 lower now: the first
        // smallest in the order of the visit.
        uint16_t v = last;
        uint8_t smallest = 0xFF;
        for (uint16_t n = 0; n < LastEntry; ++n) {
            v = v == LastEntry ? 1 : static_cast<uint16_t>(v + 1);
            if (usageCount[v] < smallest) {
                smallest = usageCount[v];
                candidate = v;
            }
        }
    }
    ScanResult r = {candidate, e};
    return r;
}

SFX_M10_INLINE ScanResult ReplacementScan(uint8_t* usageCount, uint16_t last) {
    uint16_t e = last;  // the entry visited last
    uint8_t count;
    for (;;) {
        // A word of counts at a time while they lie below 7936 and short of
        // the end of a full pass.
        if (e <= LastEntry - CountWord && (last <= e || last > e + CountWord)) {
            uint8_t* const p = usageCount + e + 1;
            const CountBits word = LoadCounts(p);
            // The lowest byte flagged here is the first count below 2, or a
            // count of 0x82 or more (never met; it is left to the loop below).
            const CountBits flags = (word - CountOnes * 2u) & CountOnes * 0x80u;
            if (flags == 0) {
                StoreCounts(p, word - CountOnes);
                e = static_cast<uint16_t>(e + CountWord);
                continue;
            }
            const CountBits lowest = flags & (0u - flags);
            const uint16_t k = LowestByte(lowest);
            if (p[k] == 1) {
                // Counts 0 to k lose 1: the ones below the flagged byte's top
                // bit, counted in the next byte up (all bytes when k is the last).
                StoreCounts(p, word - (CountOnes & ((lowest << 1) - 1u)));
                e = static_cast<uint16_t>(e + k + 1);
                ScanResult r = {e, e};
                return r;
            }
        }
        e = e == LastEntry ? 1 : static_cast<uint16_t>(e + 1);
        count = usageCount[e];
        usageCount[e] = static_cast<uint8_t>(count - 1);
        if (count <= 1 || e == last) break;
    }
    if (count == 1) {
        ScanResult r = {e, e};
        return r;
    }
    return FinishScan(usageCount, last, e, count);
}

// Expands a code onto DecodeStack, its last byte first: the stack grows down
// from its end, so that the string lies in order in its last bytes, and the
// result is its first byte's place. Every entry on the chain gets usage count
// 4; firstByte becomes the chain's literal (0xFFFF for an entry not in use or
// a chain that was cut). With FindMarker, marker becomes nonzero when the
// string holds 0x90; head holds the string's first eight bytes in order.
//
// A chain is followed through entries 1 to 7935 only, and no further than
// the stack can hold in front of the chain's first byte.
template <bool FindMarker>
SFX_M10_INLINE uint8_t* BuildString(uint8_t* workArea, uint16_t code, uint16_t highestEntry,
                                    uint16_t& firstByte, uint16_t& marker, StringHead& head) {
    uint8_t* const stack = workArea + DecodeStackAt;
    uint8_t* top = stack + DecodeStackBytes;
    if (static_cast<int16_t>(code) > 0 && code > highestEntry) {
        *--top = 0xFF;
        firstByte = 0xFFFF;
        marker = 0;
        head = 0xFF;
        return top;
    }
    const uint8_t* const prefixTable = workArea + PrefixTableAt;
    const uint8_t* const suffixTable = workArea + SuffixTableAt;
    uint8_t* const usageCount = workArea + UsageCountAt;
    uint16_t c = code;
    uint16_t seen = 0;
    StringHead h = 0;
    while (static_cast<uint16_t>(c - 1u) < LastEntry && top != stack + 1) {
        usageCount[c] = 4;
        const uint8_t b = suffixTable[c];
        if (FindMarker) seen |= static_cast<uint16_t>(b == RunMarker);
        *--top = b;
        h = h << 8 | b;
        c = Load16(prefixTable + 2u * c);
    }
    uint8_t b = 0xFF;
    firstByte = 0xFFFF;
    if (static_cast<int16_t>(c) <= 0) {
        b = static_cast<uint8_t>(~c);
        firstByte = b;
    }
    if (FindMarker) seen |= static_cast<uint16_t>(b == RunMarker);
    *--top = b;
    marker = seen;
    head = h << 8 | b;
    return top;
}

// The model after the string of a code has been passed on, for every code
// but the first of a member: the code history and the mode, then the new
// entry (with the width), or the replaced one once all are in use. The
// fields are 16 bits as stored; the fast loop keeps its copy in the host's
// own word size (FastModel), which it handles faster.
struct Model {
    uint16_t width;
    uint16_t codeLimit;
    uint16_t flagMode;
    uint16_t highestEntry;
    uint16_t scanPosition;
    uint16_t historyReferences;
    uint16_t historyPosition;
};
struct FastModel {
    unsigned width;
    unsigned flagMode;
    unsigned highestEntry;
    uint16_t scanPosition;
    unsigned historyReferences;
    unsigned historyPosition;
};

// M is Model or FastModel. codeLimit is the model's own, or where the fast
// loop keeps it: needed only when the width may change, it need not take a
// register there. widthGrew is called when the width has grown, for the
// fast loop's mask of it.
template <typename M, typename WidthGrew>
SFX_M10_INLINE void UpdateModel(uint8_t* workArea, M& m, uint16_t& codeLimit, uint16_t code,
                                uint16_t previousCode, uint16_t firstByte, WidthGrew widthGrew) {
    uint8_t* const history = workArea + CodeHistoryAt;
    typedef decltype(m.highestEntry) Word;
    const Word isReference = static_cast<int16_t>(code) > 0 ? 1 : 0;
    m.historyReferences = static_cast<Word>(m.historyReferences + isReference - history[m.historyPosition]);
    history[m.historyPosition] = static_cast<uint8_t>(isReference);
    if (++m.historyPosition == HistoryCodes) m.historyPosition = 0;

    const Word newFlagMode = m.historyReferences < PlainThreshold ? 1 : 0;
    if (newFlagMode != m.flagMode) {
        m.flagMode = newFlagMode;
        codeLimit = CodeLimitFor(static_cast<uint16_t>(m.width), static_cast<uint16_t>(m.flagMode));
    }

    Word entry;
    if (m.highestEntry < LastEntry) {
        entry = ++m.highestEntry;
        if (m.highestEntry >= codeLimit) {
            ++m.width;
            codeLimit = CodeLimitFor(static_cast<uint16_t>(m.width), static_cast<uint16_t>(m.flagMode));
            widthGrew();
        }
    } else {
        const ScanResult scan = ReplacementScan(workArea + UsageCountAt, static_cast<uint16_t>(m.scanPosition));
        entry = scan.candidate;
        m.scanPosition = scan.scanPosition;
    }
    Store16(workArea + PrefixTableAt + 2u * entry, previousCode);
    workArea[SuffixTableAt + entry] = static_cast<uint8_t>(firstByte);
    workArea[UsageCountAt + entry] = 2;
}

// What the fast loop hands back to the general one.
enum FastExit { FastBetweenCodes, FastEndCode, FastPassString };

struct FastState {
    const uint8_t* in;
    uint8_t* out;
    uint16_t bitPosition;
    uint16_t firstByte;
    uint16_t previousCode;
    uint16_t currentCode;
    uint16_t stackDepth;
    uint16_t wrote;  // nonzero when a string went out: previousByte is its last byte
    Model m;
};

// While four input bytes remain, a whole code (at most 14 bits from
// bitPosition) is read at once, and a string without a marker that fits the
// room goes straight out. It stops between codes when input or room run
// short; at the end code (FastEndCode); and with a string on DecodeStack
// that holds a marker or is longer than the room (FastPassString), which the
// general path then passes on from the same point. Its own function, so
// that its few working variables stay in registers.
__attribute__((noinline)) uint16_t FastLoop(FastState& f, const uint8_t* inEnd, uint8_t* outEnd, uint8_t* workArea) {
    uint8_t* const stackEnd = workArea + DecodeStackAt + DecodeStackBytes;
    const uint8_t* const inLast = inEnd - 4;  // the last place a whole code is read from
    const uint8_t* in = f.in;
    uint8_t* const outStart = f.out;
    uint8_t* out = outStart;
    // Working copies in the host's own word size, the model's among them,
    // for UpdateModel, folded in here; the width's limit, needed rarely,
    // stays in f. The code width's mask follows the width.
    unsigned bitPosition = f.bitPosition;
    FastModel m = {f.m.width,        f.m.flagMode,          f.m.highestEntry,
                   f.m.scanPosition, f.m.historyReferences, f.m.historyPosition};
    unsigned widthMask = (1u << m.width) - 1u;
    uint16_t firstByte = f.firstByte;
    uint16_t previousCode = f.previousCode;
    uint16_t exit = FastBetweenCodes;
    uint16_t code = 0;
    uint16_t depth = 0;
    while (in <= inLast && out != outEnd) {
        const uint32_t bits = Load32(in) >> bitPosition;
        unsigned used;
        const unsigned width = m.width;
        if (m.flagMode) {
            // Flag 1: a w-bit number; flag 0: an 8-bit literal, -(v + 1).
            // Without a branch: literals and references come in no order.
            const unsigned flag = bits & 1u;
            const unsigned literal = flag - 1u;  // all ones for a literal
            const unsigned mask = widthMask ^ ((widthMask ^ 0xFFu) & literal);
            code = static_cast<uint16_t>(((bits >> 1) & mask) ^ literal);
            used = width + 1u + ((8u - width) & literal);
        } else {
            code = static_cast<uint16_t>((bits & widthMask) - 256u);
            used = width;
        }
        bitPosition += used;
        in += bitPosition >> 3;
        bitPosition &= 7;
        if (code == 0) {
            exit = FastEndCode;
            break;
        }

        uint16_t marker;
        StringHead head;
        const uint8_t* from =
            BuildString<true>(workArea, code, static_cast<uint16_t>(m.highestEntry), firstByte, marker, head);
        depth = static_cast<uint16_t>(stackEnd - from);
        if (marker || depth > outEnd - out) {
            exit = FastPassString;
            break;
        }
#if defined(SFX_METHOD10_WIDE)
        if (outEnd - out >= depth + 16) {
            // The first eight bytes from the register, the rest sixteen at a
            // time from the stack: both may run past the string (reading the
            // table behind DecodeStack, writing room that the next string
            // overwrites or that is not counted).
            __builtin_memcpy(out, &head, 8);
            uint8_t* to = out + 8;
            from += 8;
            while (from < stackEnd) {
                uint64_t a, b;
                __builtin_memcpy(&a, from, 8);
                __builtin_memcpy(&b, from + 8, 8);
                __builtin_memcpy(to, &a, 8);
                __builtin_memcpy(to + 8, &b, 8);
                from += 16;
                to += 16;
            }
            out += depth;
        } else
#endif
        {
            while (from != stackEnd) *out++ = *from++;
        }
        depth = 0;

        if (previousCode != 0) {
            UpdateModel(workArea, m, f.m.codeLimit, code, previousCode, firstByte,
                        [&] { widthMask = (1u << m.width) - 1u; });
        }
        previousCode = code;
    }
    f.in = in;
    f.out = out;
    f.bitPosition = static_cast<uint16_t>(bitPosition);
    f.m.width = static_cast<uint16_t>(m.width);
    f.m.flagMode = static_cast<uint16_t>(m.flagMode);
    f.m.highestEntry = static_cast<uint16_t>(m.highestEntry);
    f.m.scanPosition = m.scanPosition;
    f.m.historyReferences = static_cast<uint16_t>(m.historyReferences);
    f.m.historyPosition = static_cast<uint16_t>(m.historyPosition);
    f.firstByte = firstByte;
    f.previousCode = previousCode;
    f.currentCode = code;
    f.stackDepth = depth;
    f.wrote = out != outStart;
    return exit;
}

}  // namespace

void InitMethod10(uint8_t* workArea) {
    workArea[CodeWidthAt] = 1;
    Store16(workArea + CodeLimitAt, 2);
    workArea[FlagModeAt] = 1;
    Store16(workArea + HighestEntryAt, 0);
    Store16(workArea + PreviousCodeAt, 0);
    Store16(workArea + ScanPositionAt, 1);
    Store16(workArea + StackDepthAt, 0);
    Store16(workArea + HistoryReferencesAt, 0);
    Store16(workArea + HistoryPositionAt, 0);
    Store16(workArea + RunPendingAt, 0);
    Store16(workArea + PreviousByteAt, 0);
    Store16(workArea + BitPositionAt, 0);
    Store16(workArea + ResumePointAt, 0);
    uint8_t* history = workArea + CodeHistoryAt;
    for (uint16_t i = 0; i < HistoryCodes; ++i) history[i] = 0;
}

uint8_t ExpandMethod10(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                      uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput) {
    uint8_t* const stackEnd = workArea + DecodeStackAt + DecodeStackBytes;

    Model m;
    m.width = workArea[CodeWidthAt];
    m.codeLimit = Load16(workArea + CodeLimitAt);
    m.flagMode = workArea[FlagModeAt];
    m.highestEntry = Load16(workArea + HighestEntryAt);
    m.scanPosition = Load16(workArea + ScanPositionAt);
    m.historyReferences = Load16(workArea + HistoryReferencesAt);
    m.historyPosition = Load16(workArea + HistoryPositionAt);
    uint16_t firstByte = Load16(workArea + FirstByteAt);
    uint16_t previousCode = Load16(workArea + PreviousCodeAt);
    uint16_t currentCode = Load16(workArea + CurrentCodeAt);  // bits gathered, then the code value
    uint16_t stackDepth = Load16(workArea + StackDepthAt);
    uint16_t runPending = Load16(workArea + RunPendingAt);
    uint16_t runRemaining = Load16(workArea + RunRemainingAt);
    uint8_t previousByte = workArea[PreviousByteAt];
    uint16_t bitPosition = Load16(workArea + BitPositionAt);
    uint16_t flagBit = Load16(workArea + FlagBitAt);
    uint16_t bitsWanted = Load16(workArea + BitsWantedAt);
    uint16_t resumePoint = Load16(workArea + ResumePointAt);

    const uint8_t* in = input;
    const uint8_t* const inEnd = input + inputCount;
    uint8_t* out = output;
    uint8_t* const outEnd = output + outputCount;
    uint8_t result = 0;

    switch (resumePoint) {
        case WaitFlag: goto ReadFlag;
        case WaitFirstBits: goto ReadValue;
        case WaitStringRoom: goto PassString;
        case WaitRunRoom: goto WriteRun;
        case WaitMiddleByte: goto MiddleByte;
        case WaitLastBits: goto LastBits;
        default: break;
    }

NextCode:
    // The fast loop takes over while four input bytes and some room remain
    // and no marker waits for its count.
    if (!runPending && inEnd - in >= 4 && out != outEnd) {
        FastState f;
        f.in = in;
        f.out = out;
        f.bitPosition = bitPosition;
        f.firstByte = firstByte;
        f.previousCode = previousCode;
        f.m = m;
        const uint16_t exit = FastLoop(f, inEnd, outEnd, workArea);
        in = f.in;
        out = f.out;
        bitPosition = f.bitPosition;
        firstByte = f.firstByte;
        previousCode = f.previousCode;
        currentCode = f.currentCode;
        stackDepth = f.stackDepth;
        if (f.wrote) previousByte = out[-1];
        m = f.m;
        if (exit == FastEndCode) goto HaveCode;
        if (exit == FastPassString) goto PassString;
    }

    if (out == outEnd) {
        if (in == inEnd && lastInput) {
            result = 1;
            goto Complete;
        }
        resumePoint = WaitNextCode;
        goto Suspend;
    }
    bitsWanted = m.width;
    if (m.flagMode) {
    ReadFlag:
        if (in == inEnd) {
            resumePoint = WaitFlag;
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
        resumePoint = WaitFirstBits;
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
            resumePoint = WaitMiddleByte;
            goto InputGone;
        }
        currentCode = static_cast<uint16_t>(currentCode | (static_cast<uint16_t>(*in++) << bitsWanted));
        bitsWanted = static_cast<uint16_t>(bitsWanted + 8);
        bitPosition = static_cast<uint16_t>(bitPosition - 8);
    }
    if (bitPosition != 0) {
    LastBits:
        if (in == inEnd) {
            resumePoint = WaitLastBits;
            goto InputGone;
        }
        // The byte stays current with bitPosition bits of it used.
        currentCode = static_cast<uint16_t>(
            currentCode | (static_cast<uint16_t>(*in & ((1u << bitPosition) - 1u)) << bitsWanted));
    }

HaveValue:
    if (m.flagMode) {
        if (!flagBit) currentCode = static_cast<uint16_t>(~currentCode);  // -(v + 1)
    } else {
        currentCode = static_cast<uint16_t>(currentCode - 256u);
    }
HaveCode:
    if (currentCode == 0) {
        // The end code: whatever follows it is not read.
        in = inEnd;
        result = 1;
        goto Complete;
    }
    {
        uint16_t marker;
        StringHead head;
        stackDepth = static_cast<uint16_t>(stackEnd - BuildString<false>(workArea, currentCode, m.highestEntry,
                                                                   firstByte, marker, head));
    }

PassString:
    // Through the run-length layer, first byte first.
    while (stackDepth != 0) {
        if (out == outEnd) {
            resumePoint = WaitStringRoom;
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
                resumePoint = WaitRunRoom;
                goto Suspend;
            }
            for (uint16_t i = 0; i < runRemaining; ++i) *out++ = previousByte;
            runPending = 0;
        }
    }

    // Update the model; the first code of a member adds nothing.
    if (previousCode != 0) UpdateModel(workArea, m, m.codeLimit, currentCode, previousCode, firstByte, [] {});
    previousCode = currentCode;
    goto NextCode;

InputGone:
    if (lastInput) {
        result = 1;  // the bits of an unfinished code are dropped
        goto Complete;
    }
Suspend:
    workArea[CodeWidthAt] = static_cast<uint8_t>(m.width);
    Store16(workArea + CodeLimitAt, m.codeLimit);
    workArea[FlagModeAt] = static_cast<uint8_t>(m.flagMode);
    Store16(workArea + HighestEntryAt, m.highestEntry);
    Store16(workArea + FirstByteAt, firstByte);
    Store16(workArea + PreviousCodeAt, previousCode);
    Store16(workArea + CurrentCodeAt, currentCode);
    Store16(workArea + ScanPositionAt, m.scanPosition);
    Store16(workArea + StackDepthAt, stackDepth);
    Store16(workArea + HistoryReferencesAt, m.historyReferences);
    Store16(workArea + HistoryPositionAt, m.historyPosition);
    Store16(workArea + RunPendingAt, runPending);
    Store16(workArea + RunRemainingAt, runRemaining);
    Store16(workArea + PreviousByteAt, previousByte);
    Store16(workArea + BitPositionAt, bitPosition);
    Store16(workArea + FlagBitAt, flagBit);
    Store16(workArea + BitsWantedAt, bitsWanted);
    Store16(workArea + ResumePointAt, resumePoint);
    inputCount = static_cast<uint16_t>(in - input);
    outputCount = static_cast<uint16_t>(out - output);
    return result;

Complete:
    // The member is complete. Its state is stored all the same, with a
    // marker still waiting for its count dropped.
    resumePoint = WaitNextCode;
    runPending = 0;
    stackDepth = 0;
    goto Suspend;
}
