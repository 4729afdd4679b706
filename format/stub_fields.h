// The per-file fields inside a stub image, and the one statement of their
// layout: a 16-byte tag, the file offset of the first member header (4
// bytes, little-endian), the file's own 8.3 name (13 bytes, NUL-padded). A
// builder finds the block by its tag, which occurs exactly once in a stub
// image, and patches its copy; the stub reads the fields at run time.
#ifndef SFX_FORMAT_STUB_FIELDS_H
#define SFX_FORMAT_STUB_FIELDS_H

#include <stddef.h>
#include <stdint.h>

struct __attribute__((packed)) StubFieldBlock {
    char tag[16];  // "<SFXSTUB-FIELDS>"
    uint8_t archiveStartOffset[4];
    char ownFileName[13];
};

constexpr uint16_t StubTagSize = sizeof(StubFieldBlock::tag);
constexpr uint16_t StubStartOffsetAt = offsetof(StubFieldBlock, archiveStartOffset);
constexpr uint16_t StubOwnNameAt = offsetof(StubFieldBlock, ownFileName);
constexpr uint16_t StubOwnNameSize = sizeof(StubFieldBlock::ownFileName);
constexpr uint16_t StubFieldsSize = sizeof(StubFieldBlock);
static_assert(StubFieldsSize == 16 + 4 + 13, "tag, offset, name");

// The tag put together at run time, for the programs that look for it: a
// program that holds it whole in its image would be taken for a stub.
inline void SpellStubTag(char (&tag)[StubTagSize]) {
    const char front[] = "<SFXSTUB", back[] = "-FIELDS>";
    for (uint16_t i = 0; i < 8; ++i) {
        tag[i] = front[i];
        tag[8 + i] = back[i];
    }
}

// File offset of the first member header.
uint32_t ArchiveStartOffset();
// The file's own 8.3 name, NUL-terminated (used below DOS 3).
const char* OwnFileName();

#endif
