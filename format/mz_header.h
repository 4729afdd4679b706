// The end of an MZ executable's load image, from the page counts of its
// header: the file's pages of 512 bytes, the last one holding the bytes
// the count at offset 2 gives (0 for a full page). What lies behind that
// end is not loaded, which is where an archive behind a DOS image starts.
#ifndef SFX_FORMAT_MZ_HEADER_H
#define SFX_FORMAT_MZ_HEADER_H

#include <stdint.h>

constexpr uint16_t MzSignature = 0x5A4D;  // "MZ"
constexpr uint16_t MzPageSize = 512;

// header holds the first 6 bytes of the file. False when it is not an MZ
// header or its counts are not valid (no pages, more than a page of bytes
// on the last one).
inline bool MzLoadImageEnd(const uint8_t* header, uint32_t& end) {
    const uint16_t signature = static_cast<uint16_t>(header[0] | header[1] << 8);
    const uint32_t lastPage = static_cast<uint32_t>(header[2] | header[3] << 8);
    const uint32_t pages = static_cast<uint32_t>(header[4] | header[5] << 8);
    if (signature != MzSignature || pages == 0 || lastPage >= MzPageSize) return false;
    end = pages * MzPageSize - (lastPage ? MzPageSize - lastPage : 0);
    return true;
}

#endif
