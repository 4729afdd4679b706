// Icon files (.ico) as --icon takes them: the directory of images and each
// image's bytes (a bitmap with its mask, or a PNG), checked before any is
// used, and turned into the resources that a Windows program carries: one
// RT_ICON per image and the RT_GROUP_ICON that lists them by number.
#ifndef SFX_PE_ICO_FILE_H
#define SFX_PE_ICO_FILE_H

#include <cstdint>
#include <vector>

#include "pe/pe_resources.h"

namespace sfx {

struct IcoImage {
    uint8_t width = 0, height = 0;  // 0 stands for 256
    uint8_t colorCount = 0;
    uint16_t planes = 0, bitCount = 0;
    std::vector<uint8_t> bytes;
};

// PeError naming what is wrong: not an icon file, no images, an image
// outside the file or overlapping the directory or another image, a bitmap
// whose header, size or bit depth does not agree with its entry, a PNG
// whose size does not.
std::vector<IcoImage> ParseIco(const std::vector<uint8_t>& file);

// The RT_ICON leaves (numbered from firstId) and the RT_GROUP_ICON leaf
// (named group) for the images, all in language.
std::vector<ResourceLeaf> IconResources(const std::vector<IcoImage>& images, uint32_t group, uint16_t firstId,
                                        uint32_t language);

}  // namespace sfx

#endif
