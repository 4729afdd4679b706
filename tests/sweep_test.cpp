// Sweeps over one multi-member archive: every cut and a few changed values
// at every byte. Whatever the bytes, the stub must end, create nothing
// outside the destination, leave no partial file and keep every existing
// file unless a verified member replaced it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "driver/driver_state.h"
#include "tests/support/sample_archive.h"
#include "tests/support/stub_harness.h"

namespace {

using sfxtest::Blob;
using sfxtest::FileMap;

// Members that stand in dest before every run: two of them have the names
// of members, one is unrelated.
FileMap Existing() {
    return {{"README.TXT", Blob{'o', 'l', 'd'}},
            {"SUB/DEEP/PICT.DAT", Blob{'o', 'l', 'd', '2'}},
            {"OTHER.TXT", Blob{'m', 'i', 'n', 'e'}}};
}

std::string HostPath(const sfxtest::SampleMember& m) {
    std::string p = m.path + m.name;
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

class Sweep : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(120);  // a hang anywhere in a sweep ends the test program
        for (const auto& m : sample.members) expansions.push_back({m.name, m.expanded});
    }
    void TearDown() override { alarm(0); }

    // Runs one damaged copy; returns what broke, or "". Two ways of running
    // take turns: overwrite everything with plenty of memory, or ask and
    // answer yes and no by turns (the first answer goes to the archive
    // comment's question) with the smallest buffers.
    std::string RunOne(const Blob& file, size_t turn) {
        box.Prepare(Existing());
        const sfxtest::StubRun run =
            turn % 2 ? box.Run(file, "/P", "yynynyny",
                               [] { seam::SetProgramParagraphs(sfxtest::TightProgramParagraphs); })
                     : box.Run(file, "/W /P", std::string(16, 'y'));
        return box.CheckGuarantees(expansions, run);
    }

    const sfxtest::SampleArchive sample = sfxtest::MakeSampleArchive();
    std::vector<sfxtest::ExpectedMember> expansions;
    sfxtest::StubSandbox box;
};

TEST_F(Sweep, TheIntactArchiveExtractsEveryMemberToItsPath) {
    box.Prepare(Existing());
    const sfxtest::StubRun run = box.Run(sample.file, "/W /P", "y");
    // 1: the member of method 5 is not extracted.
    EXPECT_EQ(run.exitCode, 1) << run.console;
    EXPECT_NE(run.console.find("Sample archive"), std::string::npos) << run.console;
    const FileMap files = box.DestFiles();
    for (const auto& m : sample.members) {
        ASSERT_TRUE(files.count(HostPath(m))) << HostPath(m) << "\n" << run.console;
        EXPECT_EQ(files.at(HostPath(m)), m.expanded) << HostPath(m);
    }
    EXPECT_EQ(files.at("OTHER.TXT"), Existing().at("OTHER.TXT"));
    EXPECT_FALSE(files.count("OLD.ARC"));
    EXPECT_EQ(box.CheckGuarantees(expansions, run), "");
}

TEST_F(Sweep, TheSmallestBuffersStillExtractEveryMember) {
    box.Prepare({});
    sfxtest::StubRun run = box.Run(sample.file, "/W /P /N", "",
                                   [] { seam::SetProgramParagraphs(sfxtest::TightProgramParagraphs); });
    EXPECT_EQ(run.exitCode, 1) << run.console;  // the member of method 5
    // 878 paragraphs are left behind WorkArea: the smallest InputBuffer.
    EXPECT_EQ(Driver.InputBufferSize, 1024u);
    const FileMap files = box.DestFiles();
    for (const auto& m : sample.members) EXPECT_TRUE(files.count(HostPath(m))) << HostPath(m);

    box.Prepare({});
    run = box.Run(sample.file, "/W /P /N", "",
                  [] { seam::SetProgramParagraphs(sfxtest::TightProgramParagraphs - 1); });
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.console.find("Insufficient Memory"), std::string::npos) << run.console;
    EXPECT_TRUE(box.DestFiles().empty());
}

TEST_F(Sweep, CutAtEveryByte) {
    // Where each member's header and data end, to know which members a cut
    // leaves whole.
    std::vector<size_t> memberEnd;
    size_t at = 0;
    for (size_t i = 0; i < sample.members.size(); ++i) {
        MemberHeader h;
        std::memcpy(&h, &sample.file[at], sizeof h);
        at += sizeof h + h.compressedSize;
        memberEnd.push_back(at);
    }
    size_t runs = 0;
    for (size_t cut = 0; cut < sample.file.size(); ++cut) {
        const Blob file(sample.file.begin(), sample.file.begin() + cut);
        // By default a cut archive is refused whole: nothing is written.
        box.salvage = 0;
        ASSERT_EQ(RunOne(file, 0), "") << "cut at " << cut;
        EXPECT_TRUE(box.DestFiles() == Existing()) << "cut at " << cut;
        box.salvage = 1;
        ASSERT_EQ(RunOne(file, 0), "") << "cut at " << cut;
        ++runs;
        // Members that lie wholly before the cut are still extracted: to
        // the destination itself when the cut took their path records, or
        // below what is left of a path record the cut went through.
        const FileMap files = box.DestFiles();
        for (size_t i = 0; i < sample.members.size(); ++i) {
            if (memberEnd[i] > cut) break;
            const auto& m = sample.members[i];
            bool found = false;
            for (const auto& [path, bytes] : files)
                found = found || (path.ends_with(m.name) && bytes == m.expanded);
            EXPECT_TRUE(found) << m.name << " lost at cut " << cut;
        }
    }
    std::printf("cut sweep: %zu runs over %zu bytes\n", runs, sample.file.size());
}

TEST_F(Sweep, ChangedAtEveryByte) {
    size_t runs = 0;
    for (size_t pos = 0; pos < sample.file.size(); ++pos) {
        const uint8_t old = sample.file[pos];
        for (uint8_t value : {uint8_t(old ^ 0x01), uint8_t(old ^ 0x80), uint8_t(0x00), uint8_t(0xFF)}) {
            if (value == old) continue;
            Blob file = sample.file;
            file[pos] = value;
            ASSERT_EQ(RunOne(file, runs), "") << "byte " << pos << " set to " << int(value);
            ++runs;
        }
    }
    std::printf("change sweep: %zu runs over %zu bytes\n", runs, sample.file.size());
}

}  // namespace
