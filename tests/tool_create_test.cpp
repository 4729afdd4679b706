#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "archive/sfx_reader.h"
#include "tests/tool_test_util.h"
#include "tools/tool_create.h"
#include "tools/tool_extract.h"
#include "tools/tool_list.h"

namespace {

using namespace tooltest;

struct Outcome {
    int status;
    std::string out, err;
};

Outcome Create(sfx::CreateOptions o) {
    std::ostringstream out, err;
    if (o.stub.empty()) o.stub = "none";
    const int status = sfx::RunCreate(o, out, err);
    return {status, out.str(), err.str()};
}

std::string Pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>("the quick brown fox "[i % 20] + (i / 5000) % 3));
    return s;
}

class CreateTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(d / "src/readme.txt", "hello\r\n");
        WriteFile(d / "src/Long File Name.text", Pattern(1000));
        WriteFile(d / "src/sub dir/deep/x.bin", Pattern(70000));
        WriteFile(d / "src/empty.dat", "");
        std::string stub(300, '\x90');
        std::string tag = "<SFXSTUB";
        tag += "-FIELDS>";
        stub.replace(100, 16, tag);
        stub.replace(116, 17, std::string(17, '\0'));  // the fields, as a stub is built
        WriteFile(d / "stub.bin", stub);
        when = LocalTime(2021, 6, 15, 10, 20, 31);  // odd second: stored as :30
        for (const char* f : {"src/readme.txt", "src/Long File Name.text", "src/sub dir/deep/x.bin", "src/empty.dat"})
            SetMtime(d / f, when);
    }
    ScratchDir d;
    time_t when = 0;
};

TEST_F(CreateTest, ExtractGivesBackEveryFileWithItsPathDateAndComments) {
    WriteFile(d / "notes.tsv", "# member comments\n" + (d / "src/readme.txt") + "\tread me\\r\\nfirst\n" +
                                   (d / "src/sub dir/deep/x.bin") + "\tbinary\\tdata\n");
    sfx::CreateOptions o;
    o.output = d / "out.sfx";
    o.inputs = {d / "src"};
    o.recurse = true;
    o.comment = "Archive comment\r\n";
    o.memberComments = d / "notes.tsv";
    const auto r = Create(o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("SUB_DIR\\DEEP\\X.BIN  <- sub dir/deep/x.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LONG_FIL.TEX  <- Long File Name.text"), std::string::npos) << r.out;

    const auto l = sfx::LoadArchive(o.output);
    const auto& a = l.archive;
    EXPECT_EQ(a.comments, std::vector<std::string>{"Archive comment\r\n"});
    ASSERT_EQ(a.members.size(), 4u);
    std::vector<std::string> stored;
    for (const auto& m : a.members) stored.push_back(m.storedPath + m.name);
    // Sorted walk of the tree, directories where they fall.
    EXPECT_EQ(stored, (std::vector<std::string>{"LONG_FIL.TEX", "EMPTY.DAT", "README.TXT", "SUB_DIR\\DEEP\\X.BIN"}));
    EXPECT_EQ(a.members[2].comments, std::vector<std::string>{"read me\r\nfirst"});
    EXPECT_EQ(a.members[3].comments, std::vector<std::string>{"binary\tdata"});
    for (const auto& m : a.members) {
        EXPECT_EQ(m.header.fileDate, (41 << 9) | (6 << 5) | 15);
        EXPECT_EQ(m.header.fileTime, (10 << 11) | (20 << 5) | 15);
    }

    std::ostringstream out, err;
    EXPECT_EQ(sfx::RunTest(o.output, true, out, err), 0) << err.str();
    sfx::ExtractOptions x;
    x.archive = o.output;
    x.dir = d / "dest";
    x.paths = true;
    ASSERT_EQ(sfx::RunExtract(x, out, err), 0) << err.str();
    EXPECT_EQ(out.str().rfind("Archive comment\n", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("EMPTY.DAT\nread me\nfirst\n  extracted README.TXT\n"), std::string::npos) << out.str();
    const std::pair<const char*, const char*> files[] = {{"README.TXT", "src/readme.txt"},
                                                         {"LONG_FIL.TEX", "src/Long File Name.text"},
                                                         {"SUB_DIR/DEEP/X.BIN", "src/sub dir/deep/x.bin"},
                                                         {"EMPTY.DAT", "src/empty.dat"}};
    for (const auto& [got, from] : files) {
        EXPECT_EQ(ReadFile(d / ("dest/" + std::string(got))), ReadFile(d / from)) << got;
        EXPECT_EQ(Mtime(d / ("dest/" + std::string(got))), when - 1) << got;
    }
    EXPECT_EQ(Tree(d / "dest").size(), 6u);  // four files, two directories
}

TEST_F(CreateTest, TheSameInputsGiveTheSameBytes) {
    sfx::CreateOptions o;
    o.inputs = {d / "src"};
    o.recurse = true;
    o.comment = "c";
    o.output = d / "one.sfx";
    ASSERT_EQ(Create(o).status, 0);
    o.output = d / "two.sfx";
    ASSERT_EQ(Create(o).status, 0);
    EXPECT_EQ(ReadFile(d / "one.sfx"), ReadFile(d / "two.sfx"));

    // An output inside the tree is not taken in by the next run.
    o.output = d / "src/self.sfx";
    ASSERT_EQ(Create(o).status, 0);
    const std::string first = ReadFile(o.output);
    o.force = true;
    ASSERT_EQ(Create(o).status, 0);
    EXPECT_EQ(ReadFile(o.output), first);
}

TEST_F(CreateTest, EveryNumberOfJobsAndEveryLimitOnHeldInputGiveTheSameBytes) {
    // Members above, at and below the limit set here, so that workers wait
    // for the writer and members run alone.
    for (size_t size : {size_t(30000), size_t(3000), size_t(9000), size_t(20000), size_t(10000), size_t(1), size_t(15000)})
        WriteFile(d / ("src/sizes/m" + std::to_string(size)), Pattern(size));
    sfx::CreateOptions o;
    o.inputs = {d / "src"};
    o.recurse = true;
    o.quiet = true;
    o.output = d / "first.sfx";
    ASSERT_EQ(Create(o).status, 0);
    const std::string first = ReadFile(o.output);
    for (unsigned jobs : {1u, 2u, 7u, 40u})
        for (uint64_t limit : {uint64_t(1), uint64_t(10000), uint64_t(24) << 20}) {
            o.jobs = jobs;
            o.heldInputLimit = limit;
            o.output = d / "again.sfx";
            o.force = true;  // made again and again
            ASSERT_EQ(Create(o).status, 0) << jobs << " " << limit;
            EXPECT_EQ(ReadFile(o.output), first) << "-j" << jobs << ", " << limit << " bytes held";
        }
}

TEST_F(CreateTest, EveryMethodChoiceGivesMembersThatTestGood) {
    WriteFile(d / "noise.bin", [] {
        std::string s;
        uint32_t x = 12345;
        for (int i = 0; i < 5000; ++i) s.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
        return s;
    }());
    for (std::string method : {"auto", "2", "10", "11"}) {
        sfx::CreateOptions o;
        o.output = d / ("m" + method + ".sfx");
        o.inputs = {d / "src", d / "noise.bin"};
        o.recurse = true;
        o.method = method;
        o.quiet = true;
        ASSERT_EQ(Create(o).status, 0) << method;
        std::ostringstream out, err;
        EXPECT_EQ(sfx::RunTest(o.output, true, out, err), 0) << method << err.str();
        const auto l = sfx::LoadArchive(o.output);
        for (const auto& m : l.archive.members) {
            // Stored when asked, when empty, and when nothing helps.
            if (method == "2" || m.header.expandedSize == 0 || m.name == "NOISE.BIN") {
                EXPECT_EQ(m.header.method, 2) << method << m.name;
            }
            EXPECT_LE(m.header.compressedSize, m.header.expandedSize) << method << m.name;
        }
    }
}

TEST_F(CreateTest, BestKeepsTheSmallestOfEveryMethodOnAnyNumberOfJobs) {
    WriteFile(d / "src/noise.bin", [] {
        std::string s;
        uint32_t x = 12345;
        for (int i = 0; i < 5000; ++i) s.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 24));
        return s;
    }());
    WriteFile(d / "src/runs.txt", std::string(3000, 'a') + std::string(3000, 'b'));
    // The members of one archive, by name: method and packed size.
    auto members = [&](const std::string& method, bool best, unsigned jobs) {
        sfx::CreateOptions o;
        o.output = d / ("m" + method + (best ? "best" : "") + std::to_string(jobs) + ".sfx");
        o.inputs = {d / "src"};
        o.recurse = true;
        o.method = method;
        o.best = best;
        o.jobs = jobs;
        o.quiet = true;
        EXPECT_EQ(Create(o).status, 0) << method;
        std::ostringstream out, err;
        EXPECT_EQ(sfx::RunTest(o.output, true, out, err), 0) << method << err.str();
        std::map<std::string, std::pair<int, uint32_t>> m;
        for (const auto& e : sfx::LoadArchive(o.output).archive.members)
            if (e.header.expandedSize) m[e.name] = {e.header.method, e.header.compressedSize};
        return std::make_pair(m, ReadFile(o.output));
    };
    const auto stored = members("2", false, 1).first;
    const auto ten = members("10", false, 1).first;
    const auto eleven = members("11", false, 1).first;
    const auto best = members("11", true, 1).first;
    const auto chosen = members("auto", true, 1);
    EXPECT_EQ(members("auto", true, 4).second, chosen.second) << "the bytes depend on the jobs";
    ASSERT_EQ(chosen.first.size(), stored.size());
    for (const auto& [name, kept] : chosen.first) {
        EXPECT_LE(best.at(name).second, eleven.at(name).second) << name;
        // Ties go to the method tried first: stored, 10, 11.
        std::pair<int, uint32_t> smallest = stored.at(name);
        for (const auto* m : {&ten, &best})
            if (m->at(name).second < smallest.second) smallest = m->at(name);
        EXPECT_EQ(kept, smallest) << name;
    }
}

TEST_F(CreateTest, InputTheStubWouldTakeForDamageIsRefusedBeforeAnyOutput) {
    WriteFile(d / "nul.txt", std::string("a\0b", 3));
    WriteFile(d / "bad.tsv", (d / "src/readme.txt") + "\tbad \\q escape\n");
    WriteFile(d / "stray.tsv", (d / "src/missing.txt") + "\tno such member\n");
    WriteFile(d / "nostub.bin", "MZ no tag in here");
    std::string deep = "long/";
    for (int i = 0; i < 9; ++i) deep += "abcdefgh/";  // 5 + 9 * 9 bytes of stored path
    WriteFile(d / (deep + "f.txt"), "x");
    {
        std::ofstream big(d / "big.bin");
    }
    fs::resize_file(d / "big.bin", 0x01CB0000);  // sparse: one byte above the largest member

    struct Case {
        const char* what;
        std::function<void(sfx::CreateOptions&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"NUL in -c", [](auto& o) { o.comment = std::string("a\0b", 3); }, "NUL byte"},
        {"NUL in comment file", [&](auto& o) { o.commentFile = d / "nul.txt"; }, "NUL byte"},
        {"directory without -r", [](auto& o) { o.recurse = false; }, "use -r"},
        {"missing input", [&](auto& o) { o.inputs.push_back(d / "nothing"); }, "no such file"},
        {"member too large", [&](auto& o) { o.inputs.push_back(d / "big.bin"); }, "30,081,023"},
        {"path over 79 bytes", [&](auto& o) { o.inputs.push_back(d / "long"); }, "longer than 79"},
        {"bad escape", [&](auto& o) { o.memberComments = d / "bad.tsv"; }, "unknown escape"},
        {"comment for no member", [&](auto& o) { o.memberComments = d / "stray.tsv"; }, "no such member"},
        {"stub without tag", [&](auto& o) { o.stub = d / "nostub.bin"; }, "no field tag"},
        {"stub missing", [&](auto& o) { o.stub = d / "nostub.exe"; }, "nostub.exe"},
        {"DOS stub not built", [](auto& o) { o.stub = "dos"; }, "sfxstub.exe is not built"},
        {"own name not 8.3", [&](auto& o) { o.stub = d / "stub.bin"; o.ownName = "toolongname.exe"; }, "not an 8.3"},
        {"unknown method", [](auto& o) { o.method = "7"; }, "expected auto, 2, 10 or 11"},
        {"output among the inputs", [&](auto& o) { o.inputs.push_back(d / "out.sfx"); }, "output file itself"},
    };
    for (const auto& c : cases) {
        WriteFile(d / "out.sfx", "old");
        sfx::CreateOptions o;
        o.output = d / "out.sfx";
        o.force = true;  // the old output is in the way of no other refusal
        o.inputs = {d / "src"};
        o.recurse = true;
        c.set(o);
        const auto r = Create(o);
        EXPECT_EQ(r.status, 3) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFile(d / "out.sfx"), "old") << c.what;
    }
    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(d.path()))
        EXPECT_EQ(e.path().filename().string().rfind("out.sfx.", 0), std::string::npos) << e.path();
}

TEST_F(CreateTest, StubFieldsArePatchedAndNamesCollideIntoTildes) {
    WriteFile(d / "two/abcdefghij.txt", "1");
    WriteFile(d / "two/abcdefghik.txt", "2");
    for (const auto& [name, own] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, "MY_SETUP.EXE"}, {std::string("go.exe"), "GO.EXE"}}) {
        sfx::CreateOptions o;
        o.output = d / "my setup.exe";
        o.force = true;  // made twice
        o.inputs = {d / "two"};
        o.recurse = true;
        o.stub = d / "stub.bin";
        o.ownName = name;
        ASSERT_EQ(Create(o).status, 0);
        const auto l = sfx::LoadArchive(o.output);
        EXPECT_EQ(l.archive.start.rule, sfx::StartRule::FieldTag);
        EXPECT_EQ(l.archive.start.offset, 300u);
        EXPECT_EQ(std::string(ReadFile(o.output).c_str() + 120), own);
        ASSERT_EQ(l.archive.members.size(), 2u);
        EXPECT_EQ(l.archive.members[0].name, "ABCDEFGH.TXT");
        EXPECT_EQ(l.archive.members[1].name, "ABCDEF~1.TXT");
        EXPECT_TRUE(fs::status(o.output).permissions() != fs::perms::none);
    }
    // A self-extracting file given as the stub gives its stub part only.
    sfx::CreateOptions o;
    o.output = d / "again.exe";
    o.inputs = {d / "two/abcdefghij.txt"};
    o.stub = d / "my setup.exe";
    ASSERT_EQ(Create(o).status, 0);
    const auto l = sfx::LoadArchive(o.output);
    EXPECT_EQ(l.archive.start.offset, 300u);
    ASSERT_EQ(l.archive.members.size(), 1u);
    EXPECT_EQ(l.file->Size(), 300u + 30 + 2 + 8 + 2);
}

TEST_F(CreateTest, AStubTakenFromASelfExtractingFileIsItsStubPartAlone) {
    // The file carries a stub image as a member, so the tag stands twice in
    // it, once in the stub part.
    sfx::CreateOptions o;
    o.output = d / "carrier.exe";
    o.inputs = {d / "stub.bin"};
    o.stub = d / "stub.bin";
    o.method = "2";
    ASSERT_EQ(Create(o).status, 0);
    ASSERT_EQ(sfx::LoadArchive(o.output).archive.members.at(0).header.method, MethodStored);
    o.output = d / "again.exe";
    o.inputs = {d / "src/readme.txt"};
    o.stub = d / "carrier.exe";
    const auto r = Create(o);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(o.output).substr(0, 100), ReadFile(d / "stub.bin").substr(0, 100));
    EXPECT_EQ(sfx::LoadArchive(o.output).archive.start.offset, 300u);
}

}  // namespace
