// The image for two systems, made from small synthetic stubs: DOS must find
// its load module and nothing else, Windows its PE headers at the offset in
// 0x3C and every section's bytes at its new file offset; both field tags
// survive, and the builder fills in both alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "archive/dual_image.h"
#include "archive/sfx_writer.h"
#include "pe/pe_image.h"

namespace {

using sfx::Bytes;

uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Set16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(Bytes& b, size_t at, uint32_t v) {
    Set16(b, at, v & 0xFFFF);
    Set16(b, at + 2, v >> 16);
}

std::string Tag() { return std::string("<SFXSTUB") + "-FIELDS>"; }

void PutTag(Bytes& b, size_t at) {
    const std::string t = Tag();
    std::copy(t.begin(), t.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A DOS image: a 32-byte header, a body of 'D' bytes with the tag inside.
Bytes DosStub(size_t body = 3000) {
    Bytes b(32 + body, 'D');
    std::fill(b.begin(), b.begin() + 32, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Set16(b, 2, b.size() % 512);
    Set16(b, 4, static_cast<uint32_t>((b.size() + 511) / 512));
    Set16(b, 8, 2);
    Set16(b, 0x0E, 0x1234);  // SS, to see the header's fields kept
    Set16(b, 0x14, 0x0100);  // IP
    PutTag(b, 100);
    return b;
}

// A PE image: the PE headers at 0x80, file alignment 512, three sections
// (code, data holding the tag, an uninitialised one with no bytes in the
// file), each filled with its own letter.
Bytes WindowsStub() {
    Bytes b(0x200 + 0x400 + 0x200, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Set32(b, 0x3C, 0x80);
    Set32(b, 0x80, 0x00004550);
    Set16(b, 0x80 + 6, 3);
    Set16(b, 0x80 + 20, 224);  // PE32 optional header
    const size_t optional = 0x80 + 24;
    Set16(b, optional, 0x10B);
    Set32(b, optional + 32, 0x1000);
    Set32(b, optional + 36, 0x200);
    Set32(b, optional + 60, 0x200);
    Set32(b, optional + 64, 0xDEAD);
    const size_t sections = optional + 224;
    struct Section { uint32_t address, size, raw; char fill; };
    const Section table[] = {{0x1000, 0x400, 0x200, 'T'}, {0x2000, 0x200, 0x600, 'W'}, {0x3000, 0, 0, 0}};
    for (size_t i = 0; i < 3; ++i) {
        const size_t e = sections + i * 40;
        Set32(b, e + 12, table[i].address);
        Set32(b, e + 16, table[i].size);
        Set32(b, e + 20, table[i].raw);
        if (table[i].size) std::fill(b.begin() + table[i].raw, b.begin() + table[i].raw + table[i].size, table[i].fill);
    }
    PutTag(b, 0x640);
    return b;
}

TEST(DualImage, EachSystemFindsItsOwnPart) {
    const Bytes dos = DosStub(), windows = WindowsStub();
    const sfx::DualImage dual = sfx::CombineDosAndWindows(dos, windows);
    const Bytes& b = dual.image;

    // DOS: the header's own fields kept, the load module behind a header that
    // holds the PE headers, and the page counts ending with the DOS body.
    EXPECT_EQ(Get16(b, 0), 0x5A4Du);
    EXPECT_EQ(Get16(b, 0x0E), 0x1234u);
    EXPECT_EQ(Get16(b, 0x14), 0x0100u);
    EXPECT_EQ(Get16(b, 6), 0u);
    const size_t header = Get16(b, 8) * 16;
    const size_t loadEnd = Get16(b, 4) * 512 - (Get16(b, 2) ? 512 - Get16(b, 2) : 0);
    EXPECT_EQ(loadEnd - header, dos.size() - 32);
    EXPECT_TRUE(std::equal(dos.begin() + 32, dos.end(), b.begin() + static_cast<std::ptrdiff_t>(header)));

    // Windows: the PE headers at 0x3C's offset, inside the header, whose size
    // the optional header now gives; each section's bytes at its new offset,
    // past the DOS body and aligned; the stale checksum cleared.
    const auto pe = sfx::ReadPeHeaders(b);
    ASSERT_TRUE(pe.has_value());
    EXPECT_LE(pe->headersEnd, header);
    EXPECT_EQ(pe->sizeOfHeaders, header);
    EXPECT_EQ(pe->checksum, 0u);
    ASSERT_EQ(pe->sections.size(), 3u);
    const size_t oldRaw[] = {0x200, 0x600};
    for (size_t i = 0; i < 2; ++i) {
        const sfx::PeSection& s = pe->sections[i];
        EXPECT_GE(s.rawPointer, loadEnd);
        EXPECT_EQ(s.rawPointer % 0x200, 0u);
        ASSERT_LE(s.rawPointer + s.rawSize, b.size());
        EXPECT_TRUE(std::equal(windows.begin() + oldRaw[i], windows.begin() + oldRaw[i] + s.rawSize, b.begin() + s.rawPointer));
    }
    EXPECT_EQ(pe->sections[2].rawPointer, 0u);

    // Both tags, each at a place where its stub will read it.
    ASSERT_EQ(dual.fieldTags.size(), 2u);
    EXPECT_EQ(dual.fieldTags[0], header + 100 - 32);
    EXPECT_EQ(dual.fieldTags[1], pe->sections[1].rawPointer + 0x40);
}

TEST(DualImage, TheBuilderFillsInBothFields) {
    const sfx::DualImage dual = sfx::CombineDosAndWindows(DosStub(), WindowsStub());
    sfx::ArchivePlan a;
    a.stub = dual.image;
    a.fieldTags = dual.fieldTags;
    a.ownFileName = "SETUP.EXE";
    const Bytes file = sfx::BuildSelfExtractor(a);
    for (const size_t at : dual.fieldTags) {
        EXPECT_EQ(Get32(file, at + 16), dual.image.size()) << at;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[at + 20])), "SETUP.EXE") << at;
    }
    // Without the offsets the two tags are refused, as any image holding its
    // tag twice is.
    a.fieldTags.clear();
    EXPECT_THROW(sfx::BuildSelfExtractor(a), sfx::WriterError);
}

TEST(DualImage, RefusesWhatItCannotCombine) {
    struct Case {
        const char* name;
        std::function<void(Bytes& dos, Bytes& windows)> spoil;
    };
    const Case cases[] = {
        {"DOS stub not MZ", [](Bytes& d, Bytes&) { d[0] = 'X'; }},
        {"DOS stub with relocations", [](Bytes& d, Bytes&) { Set16(d, 6, 1); }},
        {"DOS page counts short of the file", [](Bytes& d, Bytes&) { d.push_back(0); }},
        {"no PE signature", [](Bytes&, Bytes& w) { w[0x80] = 'X'; }},
        {"PE headers cut off", [](Bytes&, Bytes& w) { Set16(w, 0x80 + 6, 200); }},
        {"file alignment not a power of two", [](Bytes&, Bytes& w) { Set32(w, 0x80 + 24 + 36, 0x300); }},
        {"Windows stub without its tag", [](Bytes&, Bytes& w) { w[0x640] = 'x'; }},
        {"DOS stub with its tag twice", [](Bytes& d, Bytes&) { PutTag(d, 1000); }},
    };
    for (const Case& c : cases) {
        Bytes dos = DosStub(), windows = WindowsStub();
        c.spoil(dos, windows);
        EXPECT_THROW(sfx::CombineDosAndWindows(dos, windows), sfx::WriterError) << c.name;
    }
}

}  // namespace
