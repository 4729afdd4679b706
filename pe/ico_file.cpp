#include "pe/ico_file.h"

#include <algorithm>
#include <string>

#include "format/byte_access.h"

namespace sfx {

namespace {

constexpr size_t DirectorySize = 6, EntrySize = 16, GroupEntrySize = 14;
constexpr size_t MaxImages = 64;
const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t Side(uint8_t v) { return v ? v : 256; }

void CheckPng(const IcoImage& image, size_t index) {
    const std::vector<uint8_t>& b = image.bytes;
    const std::string which = "image " + std::to_string(index + 1);
    // The signature, then the IHDR chunk: length 13, type, width, height.
    if (b.size() < 8 + 8 + 13 + 4 || Load32(b.data() + 8) != 0x0D000000u || std::string(b.begin() + 12, b.begin() + 16) != "IHDR")
        throw PeError(which + " is a PNG without its header");
    auto big = [&](size_t at) { return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3]; };
    if (big(16) != Side(image.width) || big(20) != Side(image.height))
        throw PeError(which + " is a PNG of another size than its entry gives");
}

void CheckBitmap(IcoImage& image, size_t index) {
    const std::vector<uint8_t>& b = image.bytes;
    const std::string which = "image " + std::to_string(index + 1);
    if (b.size() < 40 || Load32(b.data()) < 40) throw PeError(which + " has no bitmap header");
    const uint32_t headerSize = Load32(b.data());
    const int32_t width = static_cast<int32_t>(Load32(b.data() + 4));
    const int32_t height = static_cast<int32_t>(Load32(b.data() + 8));
    const uint16_t planes = Load16(b.data() + 12), bits = Load16(b.data() + 14);
    const uint32_t compression = Load32(b.data() + 16), used = Load32(b.data() + 32);
    // The height counts the colour rows and the mask's rows.
    if (width <= 0 || static_cast<uint32_t>(width) != Side(image.width) || height <= 0 ||
        static_cast<uint32_t>(height) != 2 * Side(image.height))
        throw PeError(which + "'s bitmap is of another size than its entry gives");
    if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) || compression != 0)
        throw PeError(which + "'s bitmap has a bit depth or compression an icon cannot have");
    const uint64_t colors = bits <= 8 ? (used ? used : 1u << bits) : used;
    if (bits <= 8 && colors > (1u << bits)) throw PeError(which + "'s palette is larger than its bit depth allows");
    const uint64_t w = static_cast<uint64_t>(width), rows = static_cast<uint64_t>(height) / 2;
    const uint64_t colorRow = (w * bits + 31) / 32 * 4, maskRow = (w + 31) / 32 * 4;
    // A 32-bit image carries its transparency in its alpha bytes: some
    // programs leave its mask out.
    const uint64_t colorsEnd = headerSize + colors * 4 + colorRow * rows;
    if (b.size() < colorsEnd + (bits == 32 ? 0 : maskRow * rows)) throw PeError(which + "'s bitmap is cut short");
    // A directory entry that leaves these out is read from the bitmap.
    if (!image.planes) image.planes = 1;
    if (!image.bitCount) image.bitCount = bits;
}

}  // namespace

std::vector<IcoImage> ParseIco(const std::vector<uint8_t>& f) {
    if (f.size() < DirectorySize || Load16(f.data()) != 0 || Load16(f.data() + 2) != 1)
        throw PeError("not an icon file");
    const size_t count = Load16(f.data() + 4);
    if (count == 0) throw PeError("the icon file holds no image");
    if (count > MaxImages) throw PeError("the icon file holds more than 64 images");
    const size_t directoryEnd = DirectorySize + count * EntrySize;
    if (f.size() < directoryEnd) throw PeError("the icon file's directory is cut short");
    std::vector<IcoImage> images;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = f.data() + DirectorySize + i * EntrySize;
        IcoImage image;
        image.width = e[0];
        image.height = e[1];
        image.colorCount = e[2];
        image.planes = Load16(e + 4);
        image.bitCount = Load16(e + 6);
        const uint64_t size = Load32(e + 8), at = Load32(e + 12);
        const std::string which = "image " + std::to_string(i + 1);
        if (size == 0 || at < directoryEnd || at + size > f.size())
            throw PeError(which + " lies outside the icon file or over its directory");
        spans.emplace_back(at, at + size);
        image.bytes.assign(f.begin() + static_cast<ptrdiff_t>(at), f.begin() + static_cast<ptrdiff_t>(at + size));
        images.push_back(std::move(image));
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) throw PeError("two images of the icon file overlap");
    for (size_t i = 0; i < images.size(); ++i) {
        IcoImage& image = images[i];
        if (image.bytes.size() >= 8 && std::equal(PngSignature, PngSignature + 8, image.bytes.begin()))
            CheckPng(image, i);
        else
            CheckBitmap(image, i);
    }
    return images;
}

std::vector<ResourceLeaf> IconResources(const std::vector<IcoImage>& images, uint32_t group, uint16_t firstId,
                                        uint32_t language) {
    std::vector<ResourceLeaf> leaves;
    std::vector<uint8_t> directory(DirectorySize + images.size() * GroupEntrySize, 0);
    Store16(directory.data() + 2, 1);
    Store16(directory.data() + 4, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IcoImage& image = images[i];
        const uint16_t id = static_cast<uint16_t>(firstId + i);
        uint8_t* e = directory.data() + DirectorySize + i * GroupEntrySize;
        e[0] = image.width;
        e[1] = image.height;
        e[2] = image.colorCount;
        Store16(e + 4, image.planes);
        Store16(e + 6, image.bitCount);
        Store32(e + 8, static_cast<uint32_t>(image.bytes.size()));
        Store16(e + 12, id);
        ResourceLeaf leaf;
        leaf.type.id = ResourceIcon;
        leaf.name.id = id;
        leaf.language = language;
        leaf.data = image.bytes;
        leaves.push_back(std::move(leaf));
    }
    ResourceLeaf g;
    g.type.id = ResourceGroupIcon;
    g.name.id = group;
    g.language = language;
    g.data = std::move(directory);
    leaves.push_back(std::move(g));
    return leaves;
}

}  // namespace sfx
