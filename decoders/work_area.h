// The one decoder work area, shared by both methods and allocated once by the
// stub. Its size is the method-10 layout, the larger of the two needs.
#ifndef SFX_DECODERS_WORK_AREA_H
#define SFX_DECODERS_WORK_AREA_H

#include <stdint.h>

constexpr uint16_t WorkAreaBytes = 40214;

// The size of WorkArea in bytes: 40214.
uint16_t WorkAreaSize();

#endif
