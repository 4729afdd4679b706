#include "decoders/method11.h"

#include "decoders/method11_fast.h"
#include "decoders/method11_layout.h"

using namespace method11;

namespace {

// What each ResumeState waits for.
enum : uint8_t {
    WaitCountLow = 0,    // the entry count's low byte
    WaitCountHigh = 1,   // its high byte; PendingCount holds the low byte
    WaitWidth = 2,       // the entry width byte; PendingCount = entries to read
    WaitEntry = 3,       // the bits of the next table entry (held bytes in BitBuffer)
    WaitCodeBit = 4,     // the next bit of a tree code; PendingValue = current pair
    WaitSymbol = 5,      // nothing: a new symbol begins
    WaitRoom = 6,        // room for a match; PendingValue = its length
    WaitHighBits = 7,    // input for the high-part look-ahead; PendingValue = length
    WaitLowBits = 8,     // input for the low bits; PendingValue = high part,
                         // PendingCount = low-bit count (high byte), length (low byte)
};

// Brings HistoryWindow up to date at the end of a call that wrote w bytes:
// the window keeps its last 8192 - w bytes and takes the call's output behind.
void UpdateHistory(uint8_t* history, const uint8_t* output, uint16_t w) {
    if (w >= HistoryWindowBytes) {
        const uint8_t* from = output + (w - HistoryWindowBytes);
        for (uint16_t i = 0; i < HistoryWindowBytes; ++i) history[i] = from[i];
        return;
    }
    const uint16_t keep = static_cast<uint16_t>(HistoryWindowBytes - w);
    for (uint16_t i = 0; i < keep; ++i) history[i] = history[i + w];
    uint8_t* tail = history + keep;
    for (uint16_t i = 0; i < w; ++i) tail[i] = output[i];
}

// Loads one more input byte above the bits held before a high part or low
// bits are read. Behind the end of the data (lastInput, no byte left) eight
// zero bits of look-ahead stand in and are counted in added, so that a code
// that would use them ends the data. False: wait for input.
inline bool LoadByte(const uint8_t*& in, const uint8_t* inEnd, uint8_t lastInput, uint16_t& bitBuffer,
                     uint8_t& bitCount, uint8_t& added) {
    if (in != inEnd) {
        bitBuffer = static_cast<uint16_t>(bitBuffer | (*in++ << bitCount));
    } else if (lastInput) {
        added = static_cast<uint8_t>(added + 8);
    } else {
        return false;
    }
    bitCount = static_cast<uint8_t>(bitCount + 8);
    return true;
}

}  // namespace

void InitMethod11(uint8_t* workArea) {
    workArea[ResumeStateAt] = WaitCountLow;
    workArea[BitCountAt] = 0;
    Store16(workArea + PendingCountAt, 0);
    Store16(workArea + EntryCountAt, 0);
    Store16(workArea + PositionCountAt, FirstPosition);
}

uint8_t ExpandMethod11(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                      uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput) {
    const uint8_t* in = input;
    const uint8_t* const inEnd = input + inputCount;
    uint8_t* out = output;
    uint8_t* const outEnd = output + outputCount;
    uint8_t* const history = workArea + HistoryWindowAt;
    uint8_t* const table = workArea + CodeTableAt;
    const uint16_t p0 = Load16(workArea + PositionCountAt);

    uint8_t state = workArea[ResumeStateAt];
    uint16_t bitBuffer = Load16(workArea + BitBufferAt);
    uint8_t bitCount = workArea[BitCountAt];
    uint16_t pendingValue = Load16(workArea + PendingValueAt);
    uint16_t pendingCount = Load16(workArea + PendingCountAt);
    uint16_t count = Load16(workArea + EntryCountAt);

    // Table phase: the entries are gathered in acc, the oldest bit in bit 0.
    uint32_t acc = 0;
    uint8_t accBits = 0;
    uint8_t width = 0;
    // Symbol phase: the tree walk, the match in hand, and the zero bits
    // added behind the end of the data (they may only serve as look-ahead).
    uint16_t pair = 0;
    uint16_t length = 0;
    uint16_t high = 0;
    uint8_t lowBits = 0;
    uint8_t added = 0;
    uint8_t result = 1;

    // Fields that no call could have left behind (a work area not set up by
    // InitMethod11, say) end the data rather than lead outside the tables.
    if (state > WaitLowBits) goto finish;
    if (state >= WaitEntry && (count < 2 || count > CodeTableWords)) goto finish;
    if (state > WaitEntry && bitCount > 16) goto finish;
    switch (state) {
    case WaitCountLow: goto countLow;
    case WaitCountHigh: goto countHigh;
    case WaitWidth: goto widthByte;
    case WaitEntry:
        width = static_cast<uint8_t>(pendingValue >> 8);
        if (width == 0 || width > 16 || bitCount > 7 || (pendingValue & 0xFF) > 2 ||
            (pendingValue & 0xFF) * 8 < bitCount || pendingCount == 0 || pendingCount > count)
            goto finish;
        acc = bitBuffer >> bitCount;
        accBits = static_cast<uint8_t>((pendingValue & 0xFF) * 8 - bitCount);
        goto entries;
    case WaitCodeBit:
        pair = pendingValue;
        if (pair + 1 >= count) goto finish;
        if (out == outEnd) goto stopCodeBit;
        goto codeBit;
    case WaitSymbol: goto newSymbol;
    case WaitRoom:
    case WaitHighBits:
        length = pendingValue;
        if (length < 3 || length > 255) goto finish;
        goto highBits;
    default:
        high = pendingValue;
        lowBits = static_cast<uint8_t>(pendingCount >> 8);
        length = pendingCount & 0xFF;
        if (lowBits > 7 || high > 63 || length < 3) goto finish;
        // The copy below runs without a room test of its own.
        if (outEnd - out <= length) goto stopLowBits;
        goto lowBitsLoad;
    }

    // ---- Table phase. Running out of input with lastInput set ends the data.
countLow:
    if (in == inEnd) {
        if (lastInput) goto finish;
        state = WaitCountLow;
        goto suspend;
    }
    pendingCount = *in++;
countHigh:
    if (in == inEnd) {
        if (lastInput) goto finish;
        state = WaitCountHigh;
        goto suspend;
    }
    count = static_cast<uint16_t>((pendingCount & 0xFF) | (*in++ << 8));
    Store16(workArea + EntryCountAt, count);
    // Fewer than two entries hold no root pair; more than 629 do not fit.
    if (count < 2 || count > CodeTableWords) goto finish;
    pendingCount = count;
widthByte:
    if (in == inEnd) {
        if (lastInput) goto finish;
        state = WaitWidth;
        goto suspend;
    }
    width = *in++;
    if (width == 0 || width > 16) goto finish;
    acc = 0;
    accBits = 0;
entries:
    while (pendingCount != 0) {
        while (accBits < width && in != inEnd) {
            acc |= static_cast<uint32_t>(*in++) << accBits;
            accBits = static_cast<uint8_t>(accBits + 8);
        }
        if (accBits < width) {
            if (lastInput) goto finish;
            // Hold the bytes not yet used up, with the used bits of the
            // first one counted in BitCount.
            const uint8_t held = static_cast<uint8_t>((accBits + 7) >> 3);
            bitCount = static_cast<uint8_t>(held * 8 - accBits);
            bitBuffer = static_cast<uint16_t>(acc << bitCount);
            pendingValue = static_cast<uint16_t>((width << 8) | held);
            state = WaitEntry;
            goto suspend;
        }
        const uint16_t raw = static_cast<uint16_t>(acc & ((1ul << width) - 1));
        acc >>= width;
        accBits = static_cast<uint8_t>(accBits - width);
        Store16(table + 2 * (count - pendingCount), raw);
        --pendingCount;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t v = Load16(table + 2 * i);
        if (v >= count) {
            const uint16_t symbol = static_cast<uint16_t>(v - count);
            Store16(table + 2 * i, symbol > LastSymbol ? BadLeaf : static_cast<uint16_t>(LeafFlag | symbol));
        }
    }
    for (uint16_t i = 0; i < HistoryWindowBytes; ++i) history[i] = 0x20;
    // The fast table is built when a call first brings enough input to pay
    // for it: a small member is decoded by the careful path alone.
    workArea[FastTableReadyAt] = 0;
    // The symbol stream begins with the bits of the table's last byte that
    // the table left over, or with the next whole byte.
    if (accBits != 0) {
        bitBuffer = static_cast<uint16_t>(acc);
        bitCount = accBits;
    } else if (in != inEnd) {
        bitBuffer = *in++;
        bitCount = 8;
    } else {
        bitBuffer = 0;
        bitCount = 0;
    }

    // ---- Symbol phase.
newSymbol:
    if (out == outEnd) goto stopSymbol;
    if (inEnd - in >= FastMinInput && (workArea[FastTableReadyAt] || inEnd - in >= FastTableWorth)) {
        if (!workArea[FastTableReadyAt]) {
            BuildFastTable(workArea, count);
            workArea[FastTableReadyAt] = 1;
        }
        uint16_t handoff = 0;
        switch (FastDecode(in, inEnd, out, output, outEnd, bitBuffer, bitCount, workArea, p0, handoff)) {
        case FastEnded: goto finish;
        case FastInCode: pair = handoff; goto codeBit;
        case FastAtMatch: length = handoff; goto highBits;
        case FastAtSymbol: break;
        }
        if (out == outEnd) goto stopSymbol;
    }
    pair = static_cast<uint16_t>(count - 2);
codeBit:
    if (bitCount == 0) {
        if (inEnd - in >= 2) {
            bitBuffer = static_cast<uint16_t>(in[0] | (in[1] << 8));
            in += 2;
            bitCount = 16;
        } else if (in != inEnd) {
            bitBuffer = *in++;
            bitCount = 8;
        } else {
            // A complete member ends with its end symbol before this point.
            if (lastInput) goto finish;
            goto stopCodeBit;
        }
    }
    {
        const uint16_t entry = Load16(table + 2 * (pair + (bitBuffer & 1)));
        bitBuffer >>= 1;
        --bitCount;
        if (!(entry & LeafFlag)) {
            if (entry + 1 >= count) goto finish;   // a pair outside the table
            pair = entry;
            goto codeBit;
        }
        const uint16_t symbol = entry & 0x7FFF;
        if (symbol < 256) {
            *out++ = static_cast<uint8_t>(symbol);
            if (out == outEnd) goto stopSymbol;
            goto newSymbol;
        }
        if (symbol == EndSymbol || symbol > LastSymbol) goto finish;
        length = static_cast<uint16_t>(symbol - 254);
    }
highBits:
    if (bitCount < 8 && !LoadByte(in, inEnd, lastInput, bitBuffer, bitCount, added)) {
        state = WaitHighBits;
        pendingValue = length;
        pendingCount = static_cast<uint16_t>(count - 2);
        goto suspend;
    }
    if (outEnd - out <= length) {
        // The added zero bits are not kept: the next call adds them again.
        bitCount = static_cast<uint8_t>(bitCount - added);
        state = WaitRoom;
        pendingValue = length;
        goto suspend;
    }
    high = HighPartLookup.part[bitBuffer & 0xFF];
    {
        const uint8_t codeLength = HighPartLength[high];
        // A high part that needs a bit behind the end of the data: the data
        // is cut off, and a guessed match would only repeat that guess.
        if (codeLength > bitCount - added) goto finish;
        bitBuffer = static_cast<uint16_t>(bitBuffer >> codeLength);
        bitCount = static_cast<uint8_t>(bitCount - codeLength);
    }
    lowBits = LowBitCount(p0, static_cast<uint16_t>(out - output));
lowBitsLoad:
    if (bitCount < lowBits && !LoadByte(in, inEnd, lastInput, bitBuffer, bitCount, added)) goto stopLowBits;
    if (lowBits > bitCount - added) goto finish;
    {
        const uint16_t low = static_cast<uint16_t>(bitBuffer & ((1u << lowBits) - 1));
        bitBuffer = static_cast<uint16_t>(bitBuffer >> lowBits);
        bitCount = static_cast<uint8_t>(bitCount - lowBits - added);
        added = 0;
        const uint16_t distance = static_cast<uint16_t>((high << lowBits) + low + 1);
        const uint16_t written = static_cast<uint16_t>(out - output);
        uint16_t left = length;
        const uint8_t* from;
        if (distance > written) {
            // The match begins in the window and may run on into this
            // call's output from its first byte.
            const uint16_t back = static_cast<uint16_t>(distance - written);
            from = history + (HistoryWindowBytes - back);
            uint16_t part = left < back ? left : back;
            left = static_cast<uint16_t>(left - part);
            while (part--) *out++ = *from++;
            from = output;
        } else {
            from = out - distance;
        }
        while (left--) *out++ = *from++;
    }
    goto newSymbol;

stopSymbol:
    state = WaitSymbol;
    pendingCount = static_cast<uint16_t>(count - 2);
    goto suspend;
stopCodeBit:
    state = WaitCodeBit;
    pendingValue = pair;
    pendingCount = static_cast<uint16_t>(count - 2);
    goto suspend;
stopLowBits:
    state = WaitLowBits;
    pendingValue = high;
    pendingCount = static_cast<uint16_t>((lowBits << 8) | length);
    goto suspend;

suspend:
    result = 0;
    Store16(workArea + BitBufferAt, bitBuffer);
    Store16(workArea + PendingValueAt, pendingValue);
    workArea[ResumeStateAt] = state;
    workArea[BitCountAt] = bitCount;
    Store16(workArea + PendingCountAt, pendingCount);
    // The window exists from the end of the table on; a call that wrote
    // nothing leaves it as it is.
    if (state > WaitEntry && out != output)
        UpdateHistory(history, output, static_cast<uint16_t>(out - output));
finish:
    {
        const uint16_t written = static_cast<uint16_t>(out - output);
        inputCount = static_cast<uint16_t>(in - input);
        outputCount = written;
        const uint16_t position = static_cast<uint16_t>(p0 + written);
        Store16(workArea + PositionCountAt, position < p0 ? static_cast<uint16_t>(0xFFFF) : position);
    }
    return result;
}
