// File reads (whole, or in pieces through a FileSource) and all-or-nothing
// writes for sfxtool. Errors throw std::runtime_error with the path and the
// system's reason.
#ifndef SFX_TOOLS_FILE_IO_H
#define SFX_TOOLS_FILE_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive/byte_source.h"

namespace sfx {

// limit: a file larger than this is refused from its size, before a byte
// of it is read.
std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t limit = UINT64_MAX);

// A regular file opened for reading at any position (pread); its size is
// taken when it is opened.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    uint64_t Size() const override { return size_; }
    size_t ReadAt(uint64_t pos, uint8_t* to, size_t count) const override;

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Writes data under a temporary name in the same directory and renames it
// over path once every byte is on disk, so path is either untouched or
// complete. mode: permission bits before the umask.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data, unsigned mode);

// The same, written piece by piece (small pieces gathered into 256 KiB
// writes): the temporary file is made when the object is, Commit renames it
// over path, and an object destroyed without Commit removes it.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    void Write(const uint8_t* data, size_t size);
    // Bytes already written, written again (a field that is known last).
    void Overwrite(uint64_t at, const uint8_t* data, size_t size);
    void Commit(unsigned mode);

private:
    void Fail(const std::string& message);
    void Put(const uint8_t* data, size_t size);
    void Flush();
    std::string path_, temp_;
    int fd_ = -1;
    std::vector<uint8_t> pending_;
};

// The directory that holds the running executable.
std::string OwnExecutableDir();

std::string SystemError(const std::string& what);

}  // namespace sfx

#endif
