/*
 * Tries two folders relative to OwnExecutableDir, the build tree's first.
 */
#include "tools/stub_images.h"

#include <filesystem>

#include "tools/file_io.h"

namespace sfx {

std::string StubImagePath(const std::string& fileName) {
    namespace fs = std::filesystem;
    const fs::path own = OwnExecutableDir();
    const fs::path beside = own / fileName;
    if (fs::exists(beside)) return beside.string();
    // Folds the ".." textually: /usr/bin gives /usr/libexec/sfxstub.
    const fs::path installed = (own / InstalledStubFolder / fileName).lexically_normal();
    if (fs::exists(installed)) return installed.string();
    // Neither exists, so the caller must test the result, as LoadStub does before naming
    // StubImageFolders.
    return beside.string();
}

std::string StubImageFolders() {
    namespace fs = std::filesystem;
    const fs::path own = OwnExecutableDir();
    return own.string() + " or " + (own / InstalledStubFolder).lexically_normal().string();
}

}  // namespace sfx
