#include <gtest/gtest.h>

#include "archive/dos_names.h"

namespace {

TEST(DosNames, HostNamesBecomeValid83Names) {
    const std::pair<std::string, std::string> cases[] = {
        {"readme.txt", "README.TXT"},
        {"Long File Name.text", "LONG_FIL.TEX"},  // blank replaced, base and extension cut
        {"a.b.c", "A_B.C"},                       // only the last dot starts the extension
        {".bashrc", "BASHRC"},                    // leading dots dropped
        {"...", "_"},
        {"noext.", "NOEXT"},
        {"x+y=z;[].txt", "X_Y_Z___.TXT"},
        {"caf\xC3\xA9.txt", "CAF\x90.TXT"},      // é raised to É, code page 437's byte
        {"gr\xC3\xBC\xC3\x9F" "e.txt", "GR\x9A\xE1" "E.TXT"},  // grüße: ü raised, ß kept
        {"\xE2\x82\xAC" "1.txt", "_1.TXT"},      // the euro sign: not in the code page
        {"\xFF\xFE.txt", "__.TXT"},              // bytes that are not UTF-8
        {"\xC3\xBC.TXT", "\x81.TXT"},            // no small ASCII letter: ü kept as it came
        {"con", "CON_"},                          // device names never reach DOS as such
        {"Com1.log", "COM1_.LOG"},
        {"nul.txt", "NUL_.TXT"},
        {"COM10", "COM10"},                       // not a device
        {"~$x{1}.tmp", "~$X{1}.TMP"},
    };
    for (const auto& [host, dos] : cases) {
        EXPECT_EQ(sfx::ToDosName(host), dos) << host;
        EXPECT_TRUE(sfx::IsDosName(dos)) << dos;
    }
    EXPECT_FALSE(sfx::IsDosName("readme.txt"));
    EXPECT_FALSE(sfx::IsDosName("ABCDEFGHI.TXT"));
    EXPECT_FALSE(sfx::IsDosName(""));
}

TEST(DosNames, CollisionsInOneDirectoryGetTildeSuffixes) {
    sfx::DosNameSpace ns;
    EXPECT_EQ(ns.Claim("longfilename1.txt"), "LONGFILE.TXT");
    EXPECT_EQ(ns.Claim("longfilename2.txt"), "LONGFI~1.TXT");
    EXPECT_EQ(ns.Claim("A.txt"), "A.TXT");
    EXPECT_EQ(ns.Claim("a.TXT"), "A~1.TXT");
    for (int i = 2; i <= 9; ++i) ns.Claim("longfilename.txt");
    EXPECT_EQ(ns.Claim("longfilenameX.txt"), "LONGF~10.TXT");  // the base shrinks for a longer suffix
    EXPECT_EQ(ns.Claim("LONGFI~1.TXT"), "LONGF~11.TXT");       // a taken ~N name is itself a collision
    sfx::DosNameSpace other;
    EXPECT_EQ(other.Claim("a.txt"), "A.TXT");  // each directory has its own names
}

}  // namespace
