#include "format/listing_ratio.h"

// (r * 10) / d and its remainder for r < d, without a product wider than d.
static uint32_t NextDigit(uint32_t* r, uint32_t d) {
    uint32_t digit = 0, sum = 0;
    for (uint8_t k = 0; k < 10; ++k) {
        if (*r >= d - sum) {
            sum -= d - *r;
            ++digit;
        } else {
            sum += *r;
        }
    }
    *r = sum;
    return digit;
}

uint32_t RatioPermille(uint32_t packed, uint32_t expanded) {
    const uint32_t whole = packed / expanded;
    if (whole >= 4000000u) return 0xFFFFFFFFu;
    uint32_t r = packed % expanded;
    uint32_t permille = whole;
    for (uint8_t i = 0; i < 3; ++i) permille = permille * 10 + NextDigit(&r, expanded);
    return NextDigit(&r, expanded) >= 5 ? permille + 1 : permille;
}
