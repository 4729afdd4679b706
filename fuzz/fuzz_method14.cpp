// Method-14 decoder on arbitrary data, against liblzma's decoder. After the
// four seed bytes: the properties byte, a dictionary choice (4 KiB shifted
// by 0 to 5), the expanded size (4 bytes; all ones: up to the end mark),
// then the LZMA data. The output must not depend on how the input is split
// or how much room each call gets, no call may touch memory outside its
// input, its room, the work area and the dictionary, and wherever liblzma
// decodes the data to its end, the bytes must be liblzma's.
#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder_harness.h"
#include "decoders/method14.h"

namespace {

uint8_t Properties;
uint32_t OutputSize;
uint32_t DictionarySize;
uint8_t* Dictionary;

void Init(uint8_t* workArea) { FUZZ_CHECK(InitMethod14(workArea, Properties, Dictionary, DictionarySize, OutputSize)); }

// liblzma's output, or false where it finds the data damaged.
bool Reference(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    lzma_options_lzma o{};
    o.dict_size = DictionarySize;
    o.lc = Properties % 9;
    o.lp = Properties / 9 % 5;
    o.pb = Properties / 45;
    o.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    o.ext_size_low = OutputSize;
    o.ext_size_high = OutputSize == NoOutputSize ? UINT32_MAX : 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return false;
    out.resize(1u << 18);
    strm.next_in = data;
    strm.avail_in = size;
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
    out.resize(out.size() - strm.avail_out);
    lzma_end(&strm);
    return r == LZMA_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t seed = sfxfuzz::TakeSeed(data, size);
    if (size < 6 || size > 65535 + 6) return 0;
    Properties = data[0];
    DictionarySize = Method14DictionaryMin << (data[1] % 6);
    OutputSize = static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8 |
                 static_cast<uint32_t>(data[4]) << 16 | static_cast<uint32_t>(data[5]) << 24;
    if (OutputSize != NoOutputSize) OutputSize &= (1u << 18) - 1;
    data += 6;
    size -= 6;
    {
        // Properties beyond the models are refused, and leave nothing to run.
        uint8_t probe[WorkAreaBytes];
        uint8_t dict[16];
        if (!InitMethod14(probe, Properties, dict, sizeof dict, 0)) return 0;
    }
    std::vector<uint8_t> dictionary(DictionarySize);
    Dictionary = dictionary.data();
    const size_t cap = 1u << 18;
    const sfxfuzz::DecodeRun run =
        sfxfuzz::CheckSplitIndependence(Init, ExpandMethod14, data, size, seed, /*minRoom=*/1, cap);

    std::vector<uint8_t> expected;
    if (Reference(data, size, expected) && expected.size() < cap) {
        FUZZ_CHECK(run.done);
        FUZZ_CHECK(run.output == expected);
    }
    return 0;
}
