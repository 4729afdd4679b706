/*
 * Reads regular files whole or at chosen positions, and writes files so that the target path
 * changes only by a final rename. Both ways of reading open through one helper that turns away
 * directories, FIFOs and devices. A writer gathers small pieces in memory, passes them in order to
 * a temporary file beside the target, and must be committed last. Its fd_ of -1 means the
 * destructor has nothing left to clean up.
 */
#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sfx {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

namespace {

// Opens path for reading; it must be a regular file. The open itself does
// not wait: a FIFO would hold it until a writer came, for ever.
int OpenRegular(const std::string& path, uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw std::runtime_error(SystemError(path));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        throw std::runtime_error(path + (dir ? ": is a directory" : ": not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& path, uint64_t limit) {
    uint64_t size = 0;
    const int fd = OpenRegular(path, size);
    if (size > limit) {
        ::close(fd);
        throw std::runtime_error(path + ": " + std::to_string(size) + " bytes, more than the " +
                                 std::to_string(limit) + " taken");
    }
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(size));
    uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before close, which may change errno.
            const std::string msg = SystemError(path);
            ::close(fd);
            throw std::runtime_error(msg);
        }
        if (n == 0) break;
        // A file that grows while it is read is taken up to the limit and one
        // byte more, so that the caller sees it too large.
        const uint64_t room = limit - data.size();
        // With limit 10 and 8 bytes held, a read of 5 finds room 2 and takes 3, so data reaches 11
        // and the loop ends. The sum is formed only when room is below n, so it cannot wrap.
        const size_t take = static_cast<uint64_t>(n) <= room ? static_cast<size_t>(n) : static_cast<size_t>(room + 1);
        data.insert(data.end(), buf, buf + take);
        if (data.size() > limit) break;
    }
    ::close(fd);
    return data;
}

FileSource::FileSource(const std::string& path) : path_(path) { fd_ = OpenRegular(path, size_); }

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

// Repeats short reads until count is met, so a smaller result means the file ended.
size_t FileSource::ReadAt(uint64_t pos, uint8_t* to, size_t count) const {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, to + done, count - done, static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(SystemError(path_));
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data, unsigned mode) {
    AtomicFile file(path);
    file.Write(data.data(), data.size());
    file.Commit(mode);
}

AtomicFile::AtomicFile(const std::string& path) : path_(path), temp_(path + ".XXXXXX") {
    // mkstemp puts the chosen name into temp_ itself, which the later unlink and rename use.
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) throw std::runtime_error(SystemError(path));
}

AtomicFile::~AtomicFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temp_.c_str());
}

void AtomicFile::Fail(const std::string& message) {
    ::close(fd_);
    // Keeps the destructor from closing and unlinking again.
    fd_ = -1;
    ::unlink(temp_.c_str());
    throw std::runtime_error(message);
}

namespace {
constexpr size_t GatheredWrite = 256 * 1024;
}

void AtomicFile::Write(const uint8_t* data, size_t size) {
    // Pending bytes go first to keep the order: with 200 KiB held, 100 KiB more would pass 256, so
    // the 200 are written and the 100 held. A piece of 256 KiB or more skips the buffer, which is
    // empty by then.
    if (pending_.size() + size > GatheredWrite) Flush();
    if (size >= GatheredWrite) return Put(data, size);
    pending_.insert(pending_.end(), data, data + size);
}

void AtomicFile::Flush() {
    if (pending_.empty()) return;
    Put(pending_.data(), pending_.size());
    pending_.clear();
}

void AtomicFile::Put(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? SystemError(path_) : path_ + ": disk full");
        done += static_cast<size_t>(n);
    }
}

void AtomicFile::Overwrite(uint64_t at, const uint8_t* data, size_t size) {
    // Gathered bytes must be in the file before they can be overwritten. pwrite leaves the file
    // position alone, so later writes still append.
    Flush();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? SystemError(path_) : path_ + ": disk full");
        done += static_cast<size_t>(n);
    }
}

void AtomicFile::Commit(unsigned mode) {
    Flush();
    // The umask can only be read by setting it, so it is put back at once. With umask 022, mode
    // 0777 becomes 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, mode & ~mask) != 0) Fail(SystemError(path_));
    const int fd = fd_;
    // Given up before close: from here the destructor does nothing, and each failure below removes
    // the temporary file itself.
    fd_ = -1;
    if (::close(fd) != 0) {
        const std::string msg = SystemError(path_);
        ::unlink(temp_.c_str());
        throw std::runtime_error(msg);
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const std::string msg = SystemError(path_);
        ::unlink(temp_.c_str());
        throw std::runtime_error(msg);
    }
}

std::string OwnExecutableDir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    // /opt/bin/tool gives /opt/bin, and /tool gives / rather than an empty string.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

}  // namespace sfx
