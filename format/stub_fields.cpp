#include "format/stub_fields.h"

// volatile: the values are patched into the file after linking, so the
// compiler must read them from the image instead of folding the initialiser.
// The tag is spelled out byte by byte so that it stands in the image once.
extern "C" {
__attribute__((used)) volatile StubFieldBlock SfxStubFields = {
    {'<', 'S', 'F', 'X', 'S', 'T', 'U', 'B', '-', 'F', 'I', 'E', 'L', 'D', 'S', '>'},
    {0, 0, 0, 0},
    {'S', 'F', 'X', 'S', 'T', 'U', 'B', '.', 'E', 'X', 'E', 0, 0},
};
}

static char OwnFileNameCopy[13];

// Byte by byte, not through Load32: the field is volatile, read from the
// image as patched.
uint32_t ArchiveStartOffset() {
    return static_cast<uint32_t>(SfxStubFields.archiveStartOffset[0]) |
           static_cast<uint32_t>(SfxStubFields.archiveStartOffset[1]) << 8 |
           static_cast<uint32_t>(SfxStubFields.archiveStartOffset[2]) << 16 |
           static_cast<uint32_t>(SfxStubFields.archiveStartOffset[3]) << 24;
}

const char* OwnFileName() {
    for (uint16_t i = 0; i < 12; ++i) OwnFileNameCopy[i] = SfxStubFields.ownFileName[i];
    OwnFileNameCopy[12] = 0;
    return OwnFileNameCopy;
}
