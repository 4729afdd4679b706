// One executable for DOS and for Windows: the DOS stub's image as the MZ
// part, the Windows stub's as the PE part. The MZ header grows to hold the
// PE headers (its offset at 0x3C points at them, right behind it), DOS loads
// the DOS image from behind that header as before, and the PE sections move
// behind the DOS image, their file offsets changed by the same amount. Each
// stub keeps its field tag, so the image holds it twice; a builder fills in
// both, with the one archive that stands behind the whole.
#ifndef SFX_ARCHIVE_DUAL_IMAGE_H
#define SFX_ARCHIVE_DUAL_IMAGE_H

#include <cstddef>
#include <vector>

#include "archive/sfx_writer.h"

namespace sfx {

struct DualImage {
    Bytes image;
    std::vector<size_t> fieldTags;  // the offsets of both stubs' field tags
};

// Throws WriterError when dos is not an MZ image without relocations whose
// page counts cover it, when windows is not a PE image, or when either does
// not hold its field tag once.
DualImage CombineDosAndWindows(const Bytes& dos, const Bytes& windows);

}  // namespace sfx

#endif
