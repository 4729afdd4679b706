// The resource section of a PE image as a tree (type, name, language, each
// leaf its data and code page), read from an image and written back into
// it. Writing rebuilds the whole section: the directory tables, then the
// names, the data entries and the data, and puts it where the old one
// stood. Sections behind it move by what it grew or shrank, which is safe
// only for sections that nothing but a data directory points into (the base
// relocations); any other is refused. The section table, the directories,
// the image size and the initialised-data size are kept true; the checksum
// is cleared, since it sums the whole file that the image will head.
#ifndef SFX_PE_PE_RESOURCES_H
#define SFX_PE_PE_RESOURCES_H

#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_image.h"

namespace sfx {

inline constexpr uint32_t ResourceIcon = 3;
inline constexpr uint32_t ResourceGroupIcon = 14;
inline constexpr uint32_t ResourceVersion = 16;
inline constexpr uint32_t ResourceManifest = 24;

// An entry's key: a number, or a name (UTF-16), which sorts first.
struct ResourceKey {
    bool named = false;
    uint32_t id = 0;
    std::u16string name;
    bool operator==(const ResourceKey&) const = default;
};

struct ResourceLeaf {
    ResourceKey type, name;
    uint32_t language = 0;
    uint32_t codePage = 0;
    std::vector<uint8_t> data;
};

// Every leaf, in tree order; PeError when the tree does not parse (an
// offset outside the section, a loop, a leaf outside the image).
std::vector<ResourceLeaf> ReadResources(const std::vector<uint8_t>& image, const PeHeaders& headers);

// The image with its resource section rebuilt from leaves (any order);
// PeError when the image has no resource section or one that cannot move
// or grow as described above.
std::vector<uint8_t> ReplaceResources(const std::vector<uint8_t>& image, const PeHeaders& headers,
                                      std::vector<ResourceLeaf> leaves);

}  // namespace sfx

#endif
