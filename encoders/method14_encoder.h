// Method-14 compressor (tool side): liblzma's LZMA1 encoder, raw (no
// container), over one stream of known size. The stream carries no end
// mark unless asked: its size is stored beside it.
#ifndef SFX_ENCODERS_METHOD14_ENCODER_H
#define SFX_ENCODERS_METHOD14_ENCODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sfx {

struct Method14Options {
    uint32_t preset = 6;        // liblzma's preset level, 0..9
    bool extreme = false;       // liblzma's slower search at the same level
    uint32_t dictionarySize = 0;  // 0: the preset's (never more than needed)
    uint32_t dictionaryCap = 0;   // with dictionarySize 0: this in place of the preset's
    int lc = -1, lp = -1, pb = -1;  // -1: the preset's
    bool endMark = false;
};

// The properties byte of a stream: (pb * 5 + lp) * 9 + lc.
uint8_t Method14Properties(int lc, int lp, int pb);

struct Method14Stream {
    uint8_t properties = 0;
    uint32_t dictionarySize = 0;
    std::vector<uint8_t> data;
};

// The dictionary a stream of size bytes is written with: the preset's, but
// no larger than the data needs (at least 4 KiB), so that the reader asks
// for no more memory than the stream can use. Throws std::runtime_error
// when liblzma refuses the options.
uint32_t Method14Dictionary(const Method14Options& options, uint64_t size);
Method14Stream CompressMethod14(const uint8_t* data, size_t size, const Method14Options& options);

// The same over pieces that follow one another in one stream.
struct Piece {
    const uint8_t* data;
    size_t size;
};
Method14Stream CompressMethod14Pieces(const std::vector<Piece>& pieces, const Method14Options& options);

}  // namespace sfx

#endif
