// Where the tool-side reader takes a file's bytes from: the whole file in
// memory, or a file read in pieces on demand (tools/file_io.h), so that
// walking or expanding a large archive never holds it whole.
#ifndef SFX_ARCHIVE_BYTE_SOURCE_H
#define SFX_ARCHIVE_BYTE_SOURCE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sfx {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Copies up to count bytes from pos on; fewer only where the source
    // ends. A source that cannot be read throws std::runtime_error.
    virtual size_t ReadAt(uint64_t pos, uint8_t* to, size_t count) const = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    size_t ReadAt(uint64_t pos, uint8_t* to, size_t count) const override {
        if (pos >= bytes_.size()) return 0;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - pos));
        if (n) std::memcpy(to, bytes_.data() + pos, n);
        return n;
    }

private:
    const std::vector<uint8_t>& bytes_;
};

}  // namespace sfx

#endif
