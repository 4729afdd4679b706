/*
 * Turns a list of memory pieces into one continuous raw LZMA1 stream through liblzma. The preset
 * is loaded first, explicit options override it, and the dictionary is then fitted to the total
 * input before the encoder starts. A raw stream has no header, so the property byte and dictionary
 * size are returned beside the data for a decoder to be set up with.
 */
#include "encoders/method14_encoder.h"

#include <lzma.h>

#include <algorithm>

#include <stdexcept>
#include <string>

#include "encoders/compress_progress.h"

namespace sfx {

// Mixed-radix packing that can be undone only while lc is below 9 and lp below 5: lc 3, lp 0, pb 2
// give (2 * 5 + 0) * 9 + 3 = 93.
uint8_t Method14Properties(int lc, int lp, int pb) { return static_cast<uint8_t>((pb * 5 + lp) * 9 + lc); }

// A negative lc, lp or pb keeps the preset's value, since 0 is a valid setting; lzma_lzma_preset
// returns true on failure.
static lzma_options_lzma PresetOptions(const Method14Options& options) {
    lzma_options_lzma o;
    if (lzma_lzma_preset(&o, options.preset | (options.extreme ? LZMA_PRESET_EXTREME : 0)))
        throw std::runtime_error("LZMA preset " + std::to_string(options.preset) + " not known");
    if (options.lc >= 0) o.lc = static_cast<uint32_t>(options.lc);
    if (options.lp >= 0) o.lp = static_cast<uint32_t>(options.lp);
    if (options.pb >= 0) o.pb = static_cast<uint32_t>(options.pb);
    return o;
}

// An explicit size wins unchanged. Otherwise the result is the smallest power of two from 4096 up
// that holds the input, limited by the cap or the preset: 100000 bytes give 131072, or 100000
// under a cap of 100000.
uint32_t Method14Dictionary(const Method14Options& options, uint64_t size) {
    if (options.dictionarySize) return options.dictionarySize;
    uint32_t d = options.dictionaryCap ? options.dictionaryCap : PresetOptions(options).dict_size;
    uint32_t need = 4096;
    while (need < size && need < d) need <<= 1;
    return need < d ? need : d;
}

Method14Stream CompressMethod14Pieces(const std::vector<Piece>& pieces, const Method14Options& options) {
    uint64_t total = 0;
    for (const Piece& p : pieces) total += p.size;
    lzma_options_lzma o = PresetOptions(options);
    o.dict_size = Method14Dictionary(options, total);
    // Without the flag no end marker is written, and a decoder must learn the uncompressed size
    // elsewhere.
    o.ext_flags = options.endMark ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    o.ext_size_low = static_cast<uint32_t>(total);
    o.ext_size_high = static_cast<uint32_t>(total >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_ret r = lzma_raw_encoder(&strm, filters);
    if (r != LZMA_OK) throw std::runtime_error("liblzma refused the LZMA options (code " + std::to_string(r) + ")");

    Method14Stream out;
    out.properties = Method14Properties(static_cast<int>(o.lc), static_cast<int>(o.lp), static_cast<int>(o.pb));
    out.dictionarySize = o.dict_size;
    // The constant keeps the buffer non-empty for empty input, so doubling it in `grow` always
    // gains room.
    out.data.resize(total / 2 + 4096);
    strm.next_out = out.data.data();
    strm.avail_out = out.data.size();
    // Resizing may move the buffer, so the output pointer is rebuilt from the count of bytes
    // already written.
    auto grow = [&] {
        const size_t used = out.data.size() - strm.avail_out;
        out.data.resize(out.data.size() * 2);
        strm.next_out = out.data.data() + used;
        strm.avail_out = out.data.size() - used;
    };
    // Each piece in slices of 1 MiB, so that the progress share moves
    // within a large one.
    constexpr size_t Slice = 1u << 20;
    // The extra turn after the last piece brings no input and only finishes the stream, so an
    // empty list works too.
    for (size_t i = 0; i <= pieces.size(); ++i) {
        const bool last = i == pieces.size();
        const uint8_t* next = last ? nullptr : pieces[i].data;
        size_t left = last ? 0 : pieces[i].size;
        const lzma_action action = last ? LZMA_FINISH : LZMA_RUN;
        // An empty piece gives liblzma nothing to do, and two calls in a
        // row without progress are an error to it.
        if (!last && left == 0) continue;
        // Tested at the end because the finishing turn has `left` at 0 and must still run once.
        do {
            strm.next_in = next;
            strm.avail_in = std::min(left, Slice);
            const size_t given = strm.avail_in;
            for (;;) {
                if (strm.avail_out == 0) grow();
                r = lzma_code(&strm, action);
                if (r == LZMA_STREAM_END) break;
                if (r != LZMA_OK) {
                    lzma_end(&strm);
                    throw std::runtime_error("liblzma failed (code " + std::to_string(r) + ")");
                }
                // While finishing, used-up input is no reason to stop: only LZMA_STREAM_END shows
                // that all output is flushed.
                if (!last && strm.avail_in == 0) break;
            }
            next += given;
            left -= given;
            NoteCompressed(static_cast<size_t>(strm.total_in), static_cast<size_t>(total));
        } while (left);
    }
    out.data.resize(out.data.size() - strm.avail_out);
    lzma_end(&strm);
    return out;
}

Method14Stream CompressMethod14(const uint8_t* data, size_t size, const Method14Options& options) {
    return CompressMethod14Pieces({Piece{data, size}}, options);
}

}  // namespace sfx
