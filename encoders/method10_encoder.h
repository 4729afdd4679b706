// Method-10 compressor (tool side). The data go through the run-length layer
// (marker 0x90) first; the result is coded with the dictionary model that the
// decoder keeps, so that every code names only what the decoder already has.
#ifndef SFX_ENCODERS_METHOD10_ENCODER_H
#define SFX_ENCODERS_METHOD10_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

// The member's complete compressed data: the code stream up to and including
// the end code, its last byte padded with zero bits. The data are parsed
// twice, with Method10Options{} and with Method10TextOptions, and the smaller
// result is kept (the first on a tie). Given two threads or more, a member
// of Method10ThreadMinimum bytes or more is parsed both ways at once (the
// same bytes either way).
std::vector<uint8_t> CompressMethod10(const uint8_t* data, size_t size, unsigned threads = 1);
constexpr size_t Method10ThreadMinimum = 65536;

// The choices of the coder; the defaults are what CompressMethod10 uses,
// chosen by measurement on text and binary files. A shorter code than the
// longest match costs a wasted entry (the entry added after the next code
// repeats one already there), so it must cover 2 bytes more over two codes
// to be taken, and only the 4 lengths below the longest are weighed; coding
// runs from 4 bytes (3 copies) on saved most.
struct Method10Options {
    size_t minRepeat = 3;  // copies from which a run becomes a marker pair
    size_t lookBack = 4;   // shorter matches weighed against the longest (0: greedy)
    size_t minGain = 2;    // bytes a shorter match must win over two codes
};

// The second parse: a shorter code must win 3 bytes over two codes, among the
// 8 lengths below the longest. It makes text smaller by about 1.5 % on
// average and up to 2 % (copyright files, C++ headers, set against
// compress -b 13), binaries about 0.4 % larger, hence both.
constexpr Method10Options Method10TextOptions{3, 8, 3};

class Method10Model;
// The same with chosen options, leaving the dictionary model (a fresh one on
// entry) as it stands after the end code, so that tests can hold it against
// the decoder's tables.
std::vector<uint8_t> CompressMethod10(const uint8_t* data, size_t size, const Method10Options& options,
                                      Method10Model& model);

// The run-length layer alone: a run of n equal bytes other than 0x90 becomes
// the byte and a marker pair once n - 1 reaches minRepeat; 0x90 becomes
// 0x90 0x00. Exposed for tests and for tuning.
std::vector<uint8_t> RunLengthEncode10(const uint8_t* data, size_t size, size_t minRepeat);

}  // namespace sfx

#endif
