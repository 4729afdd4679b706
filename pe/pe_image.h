// The headers of a Windows executable (PE), read once for every tool-side
// unit that looks into one: the MZ header in front, the PE file header, the
// optional header's fields that a rewrite of the file must keep true, the
// data directories and the section table. Offsets are file offsets into
// the bytes read; nothing here is linked into a stub.
#ifndef SFX_PE_PE_IMAGE_H
#define SFX_PE_PE_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfx {

struct PeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr uint16_t PeMachineX86 = 0x014C;
inline constexpr uint16_t PeMachineX64 = 0x8664;
inline constexpr uint16_t PeSubsystemWindows = 2;
inline constexpr size_t PeSectionEntrySize = 40;
inline constexpr size_t PeLfanewAt = 0x3C;  // the MZ header's offset of the PE headers

enum PeDirectoryIndex : size_t {
    PeDirectoryResources = 2,
    PeDirectoryCertificates = 4,  // its address is a file offset, not an RVA
    PeDirectoryRelocations = 5,
};

struct PeSection {
    std::string name;  // up to 8 characters
    uint32_t virtualSize = 0;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    uint32_t characteristics = 0;
    size_t entryOffset = 0;  // of its 40-byte entry in the section table
};

struct PeDirectory {
    uint32_t address = 0;
    uint32_t size = 0;
};

struct PeHeaders {
    // The MZ part: its header's size and the end of the load image that its
    // page counts give.
    size_t mzHeaderSize = 0;
    size_t mzImageEnd = 0;

    size_t peOffset = 0;  // of the "PE\0\0" signature
    uint16_t machine = 0;
    bool plus = false;  // PE32+ (64-bit) optional header
    size_t optionalOffset = 0;
    uint16_t optionalSize = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t sizeOfImage = 0;
    uint32_t sizeOfHeaders = 0;
    uint32_t checksum = 0;
    uint16_t subsystem = 0;  // PeSubsystemWindows for a windowed program
    std::vector<PeDirectory> directories;
    std::vector<PeSection> sections;
    size_t headersEnd = 0;  // behind the last section table entry

    // Where the fields that a rewrite changes stand.
    size_t SizeOfImageAt() const { return optionalOffset + 56; }
    size_t SizeOfHeadersAt() const { return optionalOffset + 60; }
    size_t ChecksumAt() const { return optionalOffset + 64; }
    size_t DirectoryAt(size_t index) const { return optionalOffset + (plus ? 112 : 96) + index * 8; }

    PeDirectory Directory(size_t index) const { return index < directories.size() ? directories[index] : PeDirectory{}; }
    // The section whose virtual range holds rva, or null.
    const PeSection* SectionAt(uint32_t rva) const;
};

// The headers of the image in data[0, size): empty when it is no PE image
// (no MZ signature, or no PE signature where 0x3C points); PeError when it
// is one whose headers are cut off or do not hold together (a section
// table beyond the bytes, an alignment that is no power of two).
std::optional<PeHeaders> ReadPeHeaders(const uint8_t* data, size_t size);
inline std::optional<PeHeaders> ReadPeHeaders(const std::vector<uint8_t>& image) {
    return ReadPeHeaders(image.data(), image.size());
}

// The image checksum of a whole file: its 16-bit words summed with the
// carries folded back in, the 4 bytes of the checksum field read as zero,
// plus the file's length. Fed piece by piece, in file order.
class PeChecksum {
public:
    explicit PeChecksum(size_t checksumAt) : checksumAt_(checksumAt) {}
    void Add(const uint8_t* data, size_t size);
    uint32_t Value() const;
    size_t At() const { return checksumAt_; }

private:
    size_t checksumAt_;
    uint64_t position_ = 0;
    uint64_t sum_ = 0;  // folded when read: the same as folding after every word
    int pending_ = -1;  // the low byte of a word split between two pieces
};

uint32_t ComputePeChecksum(const std::vector<uint8_t>& file, size_t checksumAt);

// Rounds n up to a multiple of to (a power of two).
inline uint64_t PeAlign(uint64_t n, uint64_t to) { return (n + to - 1) & ~(to - 1); }

}  // namespace sfx

#endif
