#include "tools/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sfx {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(SystemError(path));
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        throw std::runtime_error(path + (dir ? ": is a directory" : ": not a regular file"));
    }
    std::vector<uint8_t> data;
    data.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::string msg = SystemError(path);
            ::close(fd);
            throw std::runtime_error(msg);
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data, unsigned mode) {
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) throw std::runtime_error(SystemError(path));
    auto fail = [&](const std::string& msg) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw std::runtime_error(msg);
    };
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? SystemError(path) : path + ": disk full");
        done += static_cast<size_t>(n);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, mode & ~mask) != 0) fail(SystemError(path));
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error(SystemError(path));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string msg = SystemError(path);
        ::unlink(temp.c_str());
        throw std::runtime_error(msg);
    }
}

std::string OwnExecutableDir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

}  // namespace sfx
