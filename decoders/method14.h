// Method-14 decoder: LZMA, a range coder over literal, match and distance
// models with a dictionary of up to the size the stream names (raw LZMA1
// data, as liblzma's LZMA1 filters write it). Host builds only; the DOS image
// does not carry it.
//
// Init names the stream's properties byte ((pb * 5 + lp) * 9 + lc, with
// lc + lp at most 4 and pb at most 4: then the models fit in WorkArea), the
// caller's dictionary block, and the expanded size. Expand is called as
// decoders/decoder_contract.h says, with any room of at least one byte; it
// returns 1 once outputSize bytes are produced (NoOutputSize: once the end
// mark is read), and also at damage: a distance behind the first byte or
// beyond the dictionary, or data that ends within a symbol. Method14Broken
// tells damage from a clean end; a stream that stops before a member's
// last byte damages it either way (GroupGaveMember, format/method14_member.h).
#ifndef SFX_DECODERS_METHOD14_H
#define SFX_DECODERS_METHOD14_H

#include <stdint.h>

constexpr uint32_t NoOutputSize = 0xFFFFFFFFu;
// The smallest dictionary a stream is decoded with: a smaller size named by
// a stream stands for this one.
constexpr uint32_t Method14DictionaryMin = 4096;

extern "C" {
// False (and nothing set up) when properties is not a valid byte.
bool InitMethod14(uint8_t* workArea, uint8_t properties, uint8_t* dictionary, uint32_t dictionarySize,
                  uint32_t outputSize);
uint8_t ExpandMethod14(const uint8_t* input, uint16_t& inputCount, uint8_t* output, uint16_t& outputCount,
                       uint8_t* workArea, uint8_t lastInput);
// After a result of 1: true when the data was damaged (it ended early,
// within a symbol, or named a distance it could not have).
bool Method14Broken(const uint8_t* workArea);
}

#endif
