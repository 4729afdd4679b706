// The method-10 decoder's two builds on the same data: the host's wide path
// and the portable path that the 16-bit build compiles (linked in with its
// two symbols renamed). Both run the same split of the same input; every
// call must take the same input and write the same bytes and the same
// result.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoders/decoder_contract.h"
#include "decoders/method10.h"
#include "decoders/work_area.h"
#include "fuzz_check.h"

extern "C" {
void PortableInitMethod10(uint8_t* workArea);
uint8_t PortableExpandMethod10(const uint8_t* input, uint16_t& inputCount, uint8_t* output,
                               uint16_t& outputCount, uint8_t* workArea, uint8_t lastInput);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sfxfuzz::Choices choose(sfxfuzz::TakeSeed(data, size));
    if (size > 65535) return 0;
    const uint16_t areaSize = WorkAreaSize();
    uint8_t* wideArea = new uint8_t[areaSize];
    uint8_t* portableArea = new uint8_t[areaSize];
    std::memset(wideArea, 0xA5, areaSize);
    std::memset(portableArea, 0xA5, areaSize);
    InitMethod10(wideArea);
    PortableInitMethod10(portableArea);
    uint8_t* wideOut = new uint8_t[RoomCap];
    uint8_t* portableOut = new uint8_t[RoomCap];
    size_t pos = 0;
    size_t produced = 0;
    for (int calls = 0; calls < 100000 && produced < (1u << 18); ++calls) {
        const size_t left = size - pos;
        size_t piece = choose.Next() % 2 ? left : choose.Between(1, 64);
        piece = std::min({piece, left, size_t(65535)});
        const uint16_t room = static_cast<uint16_t>(choose.Next() % 2 ? RoomCap : choose.Between(1, RoomCap));
        const uint8_t lastInput = pos + piece == size;
        uint16_t wideIn = static_cast<uint16_t>(piece), wideRoom = room;
        uint16_t portableIn = static_cast<uint16_t>(piece), portableRoom = room;
        const uint8_t a = ExpandMethod10(data + pos, wideIn, wideOut, wideRoom, wideArea, lastInput);
        const uint8_t b = PortableExpandMethod10(data + pos, portableIn, portableOut, portableRoom, portableArea,
                                                 lastInput);
        FUZZ_CHECK(a == b);
        FUZZ_CHECK(wideIn == portableIn);
        FUZZ_CHECK(wideRoom == portableRoom);
        FUZZ_CHECK(std::memcmp(wideOut, portableOut, wideRoom) == 0);
        pos += wideIn;
        produced += wideRoom;
        if (a == 1) break;
    }
    delete[] portableOut;
    delete[] wideOut;
    delete[] portableArea;
    delete[] wideArea;
    return 0;
}
