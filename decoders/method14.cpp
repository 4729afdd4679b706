#include "decoders/method14.h"

#include "decoders/method14_fast.h"

using namespace method14;

bool InitMethod14(uint8_t* workArea, uint8_t properties, uint8_t* dictionary, uint32_t dictionarySize,
                  uint32_t outputSize) {
    if (properties >= 9 * 5 * 5) return false;
    const uint8_t lc = properties % 9;
    const uint8_t lp = (properties / 9) % 5;
    const uint8_t pb = properties / 45;
    if (lc + lp > LiteralBitsMax) return false;
    State& s = *StateIn(workArea);
    s.dictionary = dictionary;
    s.dictionarySize = dictionarySize;
    s.position = 0;
    s.total = 0;
    s.outputSize = outputSize;
    s.range = 0xFFFFFFFFu;
    s.code = 0;
    for (uint32_t& r : s.rep) r = 0;
    s.pendingLength = 0;
    s.state = 0;
    s.lc = lc;
    s.lp = lp;
    s.pb = pb;
    s.phase = PhaseStart;
    s.heldCount = 0;
    s.ended = 0;
    const uint32_t count = LiteralAt + (0x300u << (lc + lp));
    for (uint32_t i = 0; i < count; ++i) s.probability[i] = ProbabilityOne / 2;
    return true;
}

bool Method14Broken(const uint8_t* workArea) {
    return StateIn(const_cast<uint8_t*>(workArea))->phase == PhaseBroken;
}

// Decodes one symbol whose bytes run past the end of the call's input: from
// Held, the bytes kept from earlier calls, with as many of the input's as
// one symbol can take copied behind them. Behind the end of the data zeros
// stand in, and a symbol that used them is damage. One symbol at a time
// (limit is one byte on; a match's rest is left pending), so that what is
// given out before damage does not hang on the room. False: the input is
// kept in Held to wait for more.
static bool HeldSymbol(State& s, const uint8_t*& in, const uint8_t* inEnd, uint8_t lastInput, uint32_t limit) {
    const uint32_t kept = s.heldCount;
    uint32_t n = static_cast<uint32_t>(inEnd - in);
    if (n > SymbolInputMax) n = SymbolInputMax;
    for (uint32_t i = 0; i < n; ++i) s.held[kept + i] = in[i];
    const uint32_t at = kept + n;
    if (at < SymbolInputMax) {
        if (!lastInput) {
            s.heldCount = static_cast<uint8_t>(at);
            in = inEnd;
            return false;
        }
        for (uint32_t i = at; i < SymbolInputMax; ++i) s.held[i] = 0;
    }
    const uint8_t* p = s.held;
    const uint32_t position = s.position;
    const uint32_t total = s.total;
    DecodeSymbols(s, p, s.held, limit);
    const uint32_t used = static_cast<uint32_t>(p - s.held);
    if (used > at) {
        // The symbol is not the data's: none of it is given out, so that
        // where a damaged stream ends does not hang on the room offered.
        s.position = position;
        s.total = total;
        s.pendingLength = 0;
        s.phase = PhaseBroken;
        in = inEnd;
        s.heldCount = 0;
        return true;
    }
    if (used >= kept) {
        in += used - kept;
        s.heldCount = 0;
    } else {
        for (uint32_t i = used; i < kept; ++i) s.held[i - used] = s.held[i];
        s.heldCount = static_cast<uint8_t>(kept - used);
    }
    return true;
}

uint8_t ExpandMethod14(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                       uint8_t* workArea, uint8_t lastInput) {
    State& s = *StateIn(workArea);
    const uint8_t* in = input;
    const uint8_t* const inEnd = input + inputCount;
    uint8_t* out = output;
    uint8_t* const outEnd = output + outputCount;

    if (s.phase == PhaseStart) {
        if (s.total == s.outputSize) {
            s.phase = PhaseDone;
        } else {
            while (s.heldCount < 5 && in != inEnd) s.held[s.heldCount++] = *in++;
            if (s.heldCount == 5) {
                s.code = static_cast<uint32_t>(s.held[1]) << 24 | static_cast<uint32_t>(s.held[2]) << 16 |
                         static_cast<uint32_t>(s.held[3]) << 8 | s.held[4];
                s.heldCount = 0;
                // The first byte is always 0, and a code as large as the
                // range could not have been written.
                s.phase = (s.held[0] != 0 || s.code == s.range) ? PhaseBroken : PhaseRun;
            } else if (lastInput) {
                s.phase = PhaseBroken;
            }
        }
    }

    bool starved = false;
    while (s.phase == PhaseRun && !starved) {
        if (s.total == s.outputSize) {
            // A match that runs on past the stream's end is damage.
            s.phase = s.pendingLength ? PhaseBroken : PhaseDone;
            break;
        }
        if (out == outEnd) break;
        if (s.position == s.dictionarySize) s.position = 0;
        const uint32_t start = s.position;
        uint32_t span = s.dictionarySize - start;
        const uint32_t room = static_cast<uint32_t>(outEnd - out);
        if (span > room) span = room;
        if (s.outputSize != NoOutputSize && span > s.outputSize - s.total) span = s.outputSize - s.total;
        const uint32_t limit = start + span;

        while (s.phase == PhaseRun && s.position < limit) {
            if (s.pendingLength) {
                CopyPending(s, limit);
            } else if (s.heldCount == 0 && inEnd - in >= SymbolInputMax) {
                DecodeSymbols(s, in, inEnd - SymbolInputMax, limit);
            } else if (!HeldSymbol(s, in, inEnd, lastInput, s.position + 1)) {
                starved = true;
                break;
            }
        }
        const uint32_t n = s.position - start;
        __builtin_memcpy(out, s.dictionary + start, n);
        out += n;
    }

    inputCount = static_cast<uint16_t>(in - input);
    outputCount = static_cast<uint16_t>(out - output);
    return (s.phase == PhaseDone || s.phase == PhaseBroken) ? 1 : 0;
}
