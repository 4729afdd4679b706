// A small archive that holds one of everything the stub handles: an archive
// comment, stored, method-10 and method-11 members, an empty member, stored
// paths one and two folders deep, member comments and a member of a method
// the stub does not expand. Its compressed data come from the hand-made
// stream builders, so the expected bytes are known without an encoder.
#ifndef SFX_TESTS_SUPPORT_SAMPLE_ARCHIVE_H
#define SFX_TESTS_SUPPORT_SAMPLE_ARCHIVE_H

#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/support/stored_member.h"
#include "tests/support/stream_builders.h"

namespace sfxtest {

struct SampleMember {
    std::string name;
    std::string path;     // stored path, "" or ending in a backslash
    sfx::Bytes expanded;  // the file as extracted
};

struct SampleArchive {
    sfx::Bytes file;                     // bare archive (ArchiveStartOffset 0)
    std::vector<SampleMember> members;   // the members the stub extracts
};

inline sfx::MemberPlan MakeSampleMember(const std::string& name, uint8_t method, const sfx::Bytes& data,
                                  const sfx::Bytes& expanded) {
    sfx::MemberPlan m = sfxtest::MemberOf(name, method, data, expanded);
    m.fileDate = sfx::PackDosDate(1994, 7, 12);
    m.fileTime = sfx::PackDosTime(10, 30, 0);
    return m;
}

inline SampleArchive MakeSampleArchive() {
    SampleArchive a;
    sfx::ArchivePlan plan;
    plan.comment = "Sample archive\r\nfor the sweeps";

    const std::string text = "Stored text member, read and written as it stands.\r\n";
    const sfx::Bytes stored(text.begin(), text.end());
    plan.members.push_back(MakeSampleMember("README.TXT", MethodStored, stored, stored));
    plan.members.back().comment = "the first member";
    a.members.push_back({"README.TXT", "", stored});

    Method10Builder m10;
    const std::string words = "dictionary coded bytes ";
    for (char c : words) m10.Literal(uint8_t(c));
    for (uint8_t b : {uint8_t('z'), uint8_t(0x90), uint8_t(40), uint8_t(0x90), uint8_t(0),
                      uint8_t('q'), uint8_t(0x90), uint8_t(3)})
        m10.Literal(b);
    const sfx::Bytes data10 = m10.End();
    const sfx::Bytes out10 = m10.LiteralExpansion();
    plan.members.push_back(MakeSampleMember("DATA.BIN", Method10, data10, out10));
    plan.members.back().storedPath = "SUB\\";
    a.members.push_back({"DATA.BIN", "SUB\\", out10});

    std::vector<uint16_t> symbols;
    for (uint16_t s = 'a'; s <= 'z'; ++s) symbols.push_back(s);
    for (uint16_t s : {256, 257, 260, 270, 300}) symbols.push_back(s);
    Method11Builder m11(symbols);
    for (char c : std::string("abcdefgh")) m11.Literal(uint8_t(c));
    m11.Match(16, 8);
    m11.Match(46, 3);
    m11.Literal('x');
    m11.Match(3, 100);  // reaches back before the start: spaces
    m11.Match(6, 1);
    const sfx::Bytes data11 = m11.End();
    plan.members.push_back(MakeSampleMember("PICT.DAT", Method11, data11, m11.Expansion()));
    plan.members.back().storedPath = "SUB\\DEEP\\";
    plan.members.back().comment = "a window-coded member";
    a.members.push_back({"PICT.DAT", "SUB\\DEEP\\", m11.Expansion()});

    plan.members.push_back(MakeSampleMember("EMPTY.TXT", MethodStored, {}, {}));
    a.members.push_back({"EMPTY.TXT", "", {}});

    // Method 5: walked over, never extracted.
    plan.members.push_back(MakeSampleMember("OLD.ARC", 5, {1, 2, 3}, {9}));

    a.file = sfx::BuildSelfExtractor(plan);
    return a;
}

}  // namespace sfxtest

#endif
