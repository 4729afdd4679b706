// The ratio of a listing (packed to expanded size, in tenths of a per cent),
// the one rule for the stub's --list and sfxtool list. Exact, rounded half
// up, in 32-bit steps (freestanding: the host stubs link it).
#ifndef SFX_FORMAT_LISTING_RATIO_H
#define SFX_FORMAT_LISTING_RATIO_H

#include <stdint.h>

// packed * 1000 / expanded rounded to the nearest whole (a half rounds up);
// expanded must not be 0. 0xFFFFFFFF when the ratio does not fit.
uint32_t RatioPermille(uint32_t packed, uint32_t expanded);

#endif
