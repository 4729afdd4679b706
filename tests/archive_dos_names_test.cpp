#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <stdexcept>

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
        // What Windows alone reads as a device: COM² (0xFD), COM0, CONIN$.
        {"COM\xC2\xB2", "COM\xFD_"},
        {"lpt\xC2\xB2.txt", "LPT\xFD_.TXT"},
        {"com0.log", "COM0_.LOG"},
        {"conin$", "CONIN$_"},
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

namespace {

// The naming as it was first written: every collision tries ~1, ~2, ... from
// 1 again. Quadratic, but plainly right; the remembered search must give the
// same bytes.
class ProbingNameSpace {
public:
    std::string Claim(const std::string& hostName) {
        const std::string plain = sfx::ToDosName(hostName);
        if (taken_.insert(plain).second) return plain;
        const size_t dot = plain.find('.');
        const std::string base = plain.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : plain.substr(dot + 1);
        for (unsigned n = 1; n < 1000000; ++n) {
            const std::string suffix = "~" + std::to_string(n);
            std::string candidate = base.substr(0, 8 - suffix.size()) + suffix;
            if (!ext.empty()) candidate += "." + ext;
            if (taken_.insert(candidate).second) return candidate;
        }
        return "";
    }

private:
    std::set<std::string> taken_;
};

std::vector<std::string> Numbered(const std::string& pattern, int count) {
    std::vector<std::string> names;
    char buf[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, pattern.c_str(), i);
        names.push_back(buf);
    }
    return names;
}

void ExpectSameNames(const std::string& what, const std::vector<std::string>& hostNames) {
    sfx::DosNameSpace now;
    ProbingNameSpace before;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        const std::string want = before.Claim(hostNames[i]);
        ASSERT_EQ(now.Claim(hostNames[i]), want) << what << ": name " << i << " " << hostNames[i];
        ASSERT_TRUE(now.Holds(want)) << what;
    }
}

TEST(DosNames, RememberedSearchGivesTheNamesOfTheProbingSearch) {
    auto concat = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::pair<std::string, std::vector<std::string>> trees[] = {
        {"one prefix past ~9, ~99 and ~999", Numbered("document_%06d.txt", 1200)},
        {"short bases collide as whole", concat({std::vector<std::string>(150, "ab.c"), std::vector<std::string>(20, "ab")})},
        // Bases that differ only behind the cut share the ~N names of each width.
        {"prefixes shared behind the cut",
         concat({Numbered("longfilx%d.txt", 30), Numbered("longfile%d.txt", 30), Numbered("longfi%d.txt", 120),
                 Numbered("longf%d.txt", 30)})},
        // Host names that are themselves ~N names, claimed before and after
        // the search gets to them.
        {"tilde names given by hand",
         concat({{"LONGFI~3.TXT", "LONGF~12.TXT", "longfile.txt"}, Numbered("longfile%d.txt", 15),
                 {"LONGFI~1.TXT", "LONGF~16.TXT", "LONGF~17.TXT"}, Numbered("longfileb%d.txt", 10),
                 {"LONG~100.TXT"}, Numbered("longfilec%d.txt", 100)})},
        {"extensions kept apart",
         concat({Numbered("report%d.txt", 12), Numbered("report%d.doc", 12), Numbered("report%d", 12),
                 Numbered("report%d.t", 12)})},
        {"files and directories in one space", concat({{"Sub Dir", "sub dir.", "sub_dir", "SUB_DIR~1"}, Numbered("sub dir%d", 12)})},
        {"device names", concat({std::vector<std::string>(12, "con"), std::vector<std::string>(12, "com1.log")})},
    };
    for (const auto& [what, names] : trees) ExpectSameNames(what, names);

    // Names drawn at random from a few bases, with ~N names among them.
    std::mt19937 rng(7);
    const char* bases[] = {"longname", "longnamx", "longna", "lon", "x", "longn~1", "longn~12"};
    const char* exts[] = {"", ".txt", ".tx"};
    std::vector<std::string> mixed;
    for (int i = 0; i < 4000; ++i) {
        std::string name = bases[rng() % 7];
        if (rng() % 8 == 0) name = std::string(bases[rng() % 3]).substr(0, 1 + rng() % 6) + "~" + std::to_string(rng() % 150);
        mixed.push_back(name + exts[rng() % 3]);
    }
    ExpectSameNames("random mix", mixed);
}

TEST(DosNames, TheSuffixRunsOutAfter999999) {
    sfx::DosNameSpace ns;
    for (int i = 0; i < 1000000; ++i) ns.Claim("x");
    EXPECT_EQ(ns.Claim("x.txt"), "X.TXT");
    EXPECT_THROW(ns.Claim("x"), std::runtime_error);
}

}  // namespace
