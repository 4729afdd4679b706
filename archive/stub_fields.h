// The two per-file fields inside the stub image. A builder finds them by the
// 16-byte tag that directly precedes them; the tag occurs exactly once in a
// stub image. The stub reads them at run time, after the builder patched its
// copy of the image.
#ifndef SFX_ARCHIVE_STUB_FIELDS_H
#define SFX_ARCHIVE_STUB_FIELDS_H

#include <stdint.h>

constexpr uint16_t StubTagSize = 16;          // "<SFXSTUB-FIELDS>"
constexpr uint16_t StubFieldsSize = 16 + 4 + 13;

// File offset of the first member header.
uint32_t ArchiveStartOffset();
// The file's own 8.3 name, NUL-terminated (used below DOS 3).
const char* OwnFileName();

#endif
