#include "pe/pe_image.h"

#include <algorithm>

#include "format/byte_access.h"

namespace sfx {

namespace {

bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

}  // namespace

const PeSection* PeHeaders::SectionAt(uint32_t rva) const {
    for (const PeSection& s : sections) {
        const uint32_t span = std::max(s.virtualSize, s.rawSize);
        if (rva >= s.virtualAddress && rva - s.virtualAddress < span) return &s;
    }
    return nullptr;
}

std::optional<PeHeaders> ReadPeHeaders(const uint8_t* data, size_t size) {
    if (size < 0x40 || Load16(data) != 0x5A4D) return std::nullopt;
    PeHeaders h;
    h.mzHeaderSize = size_t{Load16(data + 8)} * 16;
    const uint32_t lastPage = Load16(data + 2), pages = Load16(data + 4);
    h.mzImageEnd = pages * 512 - (lastPage ? 512 - lastPage : 0);
    h.peOffset = Load32(data + PeLfanewAt);
    if (h.peOffset > size - 4 || Load32(data + h.peOffset) != 0x00004550) return std::nullopt;
    if (h.peOffset + 24 > size) throw PeError("the PE file header is cut off");
    const uint8_t* file = data + h.peOffset + 4;
    h.machine = Load16(file);
    const size_t sectionCount = Load16(file + 2);
    h.optionalSize = Load16(file + 16);
    h.optionalOffset = h.peOffset + 24;
    if (h.optionalOffset + h.optionalSize > size) throw PeError("the PE optional header is cut off");
    const uint8_t* opt = data + h.optionalOffset;
    const uint16_t magic = h.optionalSize >= 2 ? Load16(opt) : 0;
    if (magic != 0x10B && magic != 0x20B) throw PeError("the PE optional header is neither PE32 nor PE32+");
    h.plus = magic == 0x20B;
    const size_t countAt = h.plus ? 108 : 92;
    if (h.optionalSize < countAt + 4) throw PeError("the PE optional header is too short");
    h.sectionAlignment = Load32(opt + 32);
    h.fileAlignment = Load32(opt + 36);
    h.sizeOfImage = Load32(opt + 56);
    h.sizeOfHeaders = Load32(opt + 60);
    h.checksum = Load32(opt + 64);
    h.subsystem = Load16(opt + 68);
    if (!PowerOfTwo(h.fileAlignment) || !PowerOfTwo(h.sectionAlignment))
        throw PeError("the PE alignments are not powers of two");
    const uint32_t directoryCount = Load32(opt + countAt);
    if (directoryCount > 16 || countAt + 4 + size_t{directoryCount} * 8 > h.optionalSize)
        throw PeError("the PE data directories do not fit the optional header");
    for (uint32_t i = 0; i < directoryCount; ++i) {
        const uint8_t* d = opt + countAt + 4 + i * 8;
        h.directories.push_back({Load32(d), Load32(d + 4)});
    }
    const size_t table = h.optionalOffset + h.optionalSize;
    h.headersEnd = table + sectionCount * PeSectionEntrySize;
    if (h.headersEnd > size) throw PeError("the PE section table is cut off");
    for (size_t i = 0; i < sectionCount; ++i) {
        const uint8_t* e = data + table + i * PeSectionEntrySize;
        PeSection s;
        for (size_t k = 0; k < 8 && e[k]; ++k) s.name += static_cast<char>(e[k]);
        s.virtualSize = Load32(e + 8);
        s.virtualAddress = Load32(e + 12);
        s.rawSize = Load32(e + 16);
        s.rawPointer = Load32(e + 20);
        s.characteristics = Load32(e + 36);
        s.entryOffset = table + i * PeSectionEntrySize;
        h.sections.push_back(s);
    }
    return h;
}

void PeChecksum::Add(const uint8_t* data, size_t size) {
    size_t i = 0;
    auto word = [&](uint32_t w, uint64_t at) {
        // The checksum field's two words count as zero.
        if (at < checksumAt_ || at >= checksumAt_ + 4) sum_ += w;
    };
    if (pending_ >= 0 && size) {
        word(static_cast<uint32_t>(pending_) | uint32_t{data[0]} << 8, position_ - 1);
        pending_ = -1;
        i = 1;
    }
    for (; i + 1 < size; i += 2) word(Load16(data + i), position_ + i);
    if (i < size) pending_ = data[i++];
    position_ += size;
}

uint32_t PeChecksum::Value() const {
    uint64_t s = sum_ + (pending_ >= 0 && (position_ - 1 < checksumAt_ || position_ - 1 >= checksumAt_ + 4)
                             ? static_cast<uint64_t>(pending_)
                             : 0);
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return static_cast<uint32_t>(s + position_);
}

uint32_t ComputePeChecksum(const std::vector<uint8_t>& file, size_t checksumAt) {
    PeChecksum c(checksumAt);
    c.Add(file.data(), file.size());
    return c.Value();
}

}  // namespace sfx
