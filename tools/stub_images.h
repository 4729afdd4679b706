// Where sfxtool finds the stub images it puts in front of an archive: beside
// its own executable (the build tree), or, installed, in the folder that
// the install puts them in (libexec/sfxstub below the prefix, found from the
// executable's own place, so that a moved prefix still works).
#ifndef SFX_TOOLS_STUB_IMAGES_H
#define SFX_TOOLS_STUB_IMAGES_H

#include <string>

namespace sfx {

// The installed folder of the stubs, relative to the folder of sfxtool.
inline constexpr const char* InstalledStubFolder = "../libexec/sfxstub";

// The path of the stub image named fileName ("sfxstub", "sfxstub.exe"),
// or the place beside sfxtool when neither place holds it.
std::string StubImagePath(const std::string& fileName);

// The two folders StubImagePath looks in, for a message that a stub is in
// neither.
std::string StubImageFolders();

}  // namespace sfx

#endif
