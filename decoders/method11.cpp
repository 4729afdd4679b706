#include "decoders/method11.h"

// Placeholder until the decoder lands: ends every member at once.
void InitMethod11(uint8_t*) {}

uint8_t ExpandMethod11(const uint8_t*, uint16_t& inputCount, uint8_t*, uint16_t& outputCount,
                      uint8_t*, uint8_t) {
    outputCount = 0;
    (void)inputCount;
    return 1;
}
