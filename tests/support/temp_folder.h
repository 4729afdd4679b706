// A scratch folder for one test, below $TMPDIR (or /tmp when it is unset or
// empty), removed with everything in it when the test is done. The one
// temporary-folder fixture of the suite: header only.
#ifndef SFX_TESTS_SUPPORT_TEMP_FOLDER_H
#define SFX_TESTS_SUPPORT_TEMP_FOLDER_H

#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace sfxtest {

class TempFolder {
public:
    // prefix names the folder ("sfx-sandbox" gives $TMPDIR/sfx-sandbox.XXXXXX).
    explicit TempFolder(const std::string& prefix = "sfxtest") {
        const char* base = std::getenv("TMPDIR");
        const std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (!mkdtemp(buffer.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = buffer.data();
    }
    ~TempFolder() {
        // Read-only leftovers (a test's own, or a member's mode) must not
        // keep the folder alive. A link is passed over: the mode of what it
        // points at, perhaps outside, is none of the folder's business.
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            if (!e.is_symlink(ec))
                std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& below) const { return path_ / below; }

private:
    std::filesystem::path path_;
};

}  // namespace sfxtest

#endif
