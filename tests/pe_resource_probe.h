// The tests' own reading of a Windows executable's resources, written from
// the PE layout apart from sfxtool's pe/ units, so that what sfxtool writes
// is checked by a second reader: the resource tree (type, name, language,
// data), version information's fixed part and strings, and icon groups.
// Gtest failures, not exceptions, report a file that does not parse.
#ifndef SFX_TESTS_PE_RESOURCE_PROBE_H
#define SFX_TESTS_PE_RESOURCE_PROBE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace petest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t TypeIcon = 3, TypeGroupIcon = 14, TypeVersion = 16, TypeManifest = 24;

struct Resource {
    uint32_t type = 0;
    uint32_t name = 0;  // resources named by a string are listed with name 0xFFFFFFFF
    uint32_t language = 0;
    Bytes data;
};

// Every leaf of the resource tree in tree order; *ok is false (and a gtest
// failure added) when the tree does not parse.
std::vector<Resource> ReadResources(const Bytes& file, bool* ok);

// The first resource of the type, or null.
const Resource* Find(const std::vector<Resource>& all, uint32_t type);

struct VersionInfo {
    uint32_t fileMs = 0, fileLs = 0, productMs = 0, productLs = 0;  // VS_FIXEDFILEINFO
    std::map<std::string, std::string> strings;  // UTF-8 of the UTF-16 values
    std::vector<uint32_t> translations;          // language << 16 | code page
};
VersionInfo ParseVersion(const Bytes& data, bool* ok);

// One image of an icon group with its bytes, found by its RT_ICON id.
struct IconImage {
    uint8_t width = 0, height = 0;
    uint16_t bitCount = 0;
    Bytes bytes;
};
std::vector<IconImage> IconsOfFirstGroup(const std::vector<Resource>& all, bool* ok);

// The image checksum as the loader computes it, and the one stored.
uint32_t Checksum(const Bytes& file);
uint32_t StoredChecksum(const Bytes& file);

}  // namespace petest

#endif
