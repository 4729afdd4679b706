// Byte layouts of the archive behind the stub: member headers, the end
// marker and extended-record headers. All numbers are little-endian; the
// structs are packed so that a header is read or written in one piece.
#ifndef SFX_FORMAT_LAYOUT_H
#define SFX_FORMAT_LAYOUT_H

#include <stdint.h>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the archive structs are read in place and need a little-endian target"
#endif

enum : uint8_t {
    MemberMarker = 0x1A,
    RecordMarker = 0xFE,
};

enum : uint8_t {
    MethodEndMarker = 0,
    MethodStored = 2,
    Method10 = 10,  // LZW-style coder with a run-length layer
    Method11 = 11,  // LZ77 over an 8192-byte window, per-member tree
    MethodHighestValid = 11,
    // LZMA, members in solid groups (format/method14_member.h): read by the
    // Linux and Windows stubs; a valid header that the DOS stub refuses as a
    // compression type it does not support, as it does methods 1 and 3-9.
    Method14 = 14,
};

enum : uint8_t {
    RecordEndOfList = 0,
    RecordComment = 1,
    RecordPath = 2,
};

// The largest sizes a header may carry and still pass the validity test.
constexpr uint32_t MaxCompressedSize = 0x7FFFFFFFu;
constexpr uint32_t MaxExpandedSize = 0x01CAFFFFu;
constexpr uint16_t NameFieldSize = 13;
constexpr uint16_t StoredPathMax = 79;
constexpr uint16_t LastRecordFileNumber = 65534;  // 0xFFFF ends the list

struct __attribute__((packed)) MemberHeader {
    uint8_t marker;
    uint8_t method;
    char name[NameFieldSize];
    uint32_t compressedSize;
    uint16_t fileDate;
    uint16_t fileTime;
    uint16_t crc;
    uint32_t expandedSize;
};
static_assert(sizeof(MemberHeader) == 29, "member header is 29 bytes");

struct __attribute__((packed)) ExtRecordHeader {
    uint8_t marker;
    uint8_t type;
    uint16_t fileNumber;
    uint32_t length;
};
static_assert(sizeof(ExtRecordHeader) == 8, "record header is 8 bytes");

// The validity test for a member header: marker, method (0 to 11, or 14),
// then the two size limits (an end marker is not tested against the sizes).
inline bool HeaderIsValid(const MemberHeader& h) {
    if (h.marker != MemberMarker) return false;
    if (h.method > MethodHighestValid && h.method != Method14) return false;
    if (h.method == MethodEndMarker) return true;
    if (static_cast<int16_t>(h.compressedSize >> 16) < 0) return false;
    if ((h.expandedSize >> 16) > 0x1CA) return false;
    return true;
}

// The test for a record header found by the scan behind a damaged one: the
// end of the list, or a comment or path for the member now being read
// (currentFileNumber) or a later one, with a length a builder writes. A
// record for a member that has already gone by, or of any other type, is
// taken for stray bytes and the scan goes on behind its marker.
inline bool RecordCandidateIsValid(const ExtRecordHeader& c, uint16_t currentFileNumber) {
    if (c.type == RecordEndOfList) return true;
    if (c.type != RecordComment && c.type != RecordPath) return false;
    if (c.fileNumber < currentFileNumber || c.fileNumber == 0xFFFF) return false;
    if (c.type == RecordPath && c.length > StoredPathMax) return false;
    return c.length < 0x80000000u;
}

#endif
