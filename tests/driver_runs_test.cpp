// Two runs of the whole stub one after the other in this process, as the
// windowed stub walks an archive twice and the fuzzers and sweeps run many:
// the second run meets nothing the first one left (its open solid group,
// its archive record, its switches, its listing's sums). Each row's first
// run leaves the state that would mislead the second, which is then judged
// on its own.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "driver/list_and_test.h"
#include "tests/support/stub_harness.h"
#include "tests/tool_test_util.h"
#include "tools/tool_create.h"

namespace {

namespace fs = std::filesystem;
using sfxtest::Blob;
using sfxtest::FileMap;

// The archive sfxtool makes of files (path below the input folder ->
// content), with no stub in front; tweak adjusts the options.
Blob Made(const std::map<std::string, std::string>& files,
          const std::function<void(sfx::CreateOptions&)>& tweak = {}) {
    tooltest::ScratchDir d;
    for (const auto& [path, text] : files) tooltest::WriteFile(d / ("in/" + path), text);
    sfx::CreateOptions o;
    o.output = d / "a.sfx";
    o.inputs = {d / "in"};
    o.recurse = true;
    o.stub = "none";
    o.quiet = true;
    if (tweak) tweak(o);
    std::ostringstream out, err;
    EXPECT_EQ(sfx::RunCreate(o, out, err), 0) << err.str();
    const std::string bytes = tooltest::ReadFile(d / "a.sfx");
    return Blob(bytes.begin(), bytes.end());
}

Blob Bytes(const std::string& s) { return Blob(s.begin(), s.end()); }

struct Step {
    Blob archive;
    std::string tail;
    std::string keys;
    FileMap existing;
    uint8_t action = WalkExtracts;
};

struct Case {
    const char* what;
    Step first;
    Step second;
    int status;  // of the second run
    // What the second run must have left in dest and said.
    std::function<void(const FileMap&, const std::string&)> check;
};

sfxtest::StubRun RunStep(sfxtest::StubSandbox& box, const Step& s) {
    box.Prepare(s.existing);
    const sfxtest::StubRun run = box.Run(s.archive, s.tail, s.keys, [&] { Driver.WalkAction = s.action; });
    // What the entry chooses is the entry's to set for every run.
    Driver.WalkAction = WalkExtracts;
    return run;
}

TEST(RunsInOneProcess, TheSecondRunMeetsNothingOfTheFirst) {
    // Two solid groups alike in layout: the head at the same place, the
    // first members of the same size, the contents different.
    const std::string a1(3000, 'a'), a2 = std::string(2000, 'b') + "end of the first";
    const std::string b1(3000, 'c'), b2 = std::string(2000, 'd') + "end of the second";
    const auto lzma = [](sfx::CreateOptions& o) {
        o.method = "lzma";
        o.solid = 1 << 20;
    };
    const Blob groupA = Made({{"one.txt", a1}, {"two.txt", a2}}, lzma);
    const Blob groupB = Made({{"one.txt", b1}, {"two.txt", b2}}, lzma);
    const Blob tree = Made({{"sub/x.txt", "in a folder"}});
    const Blob flat = Made({{"sub/x.txt", "in a folder"}}, [](sfx::CreateOptions& o) { o.flat = true; });
    const Blob small = Made({{"x.txt", "new"}});
    const Blob two = Made({{"x.txt", "new"}, {"y.txt", "also"}});

    const Case cases[] = {
        // The first run stops its group after one.txt (two.txt is declined);
        // the second declines one.txt and asks for two.txt, which only a
        // group opened afresh from its own head gives.
        {"the solid group the first run left open",
         {groupA, "", "n", {{"two.txt", Bytes("old")}}},
         {groupB, "", "n", {{"one.txt", Bytes("old")}}},
         0,
         [&](const FileMap& dest, const std::string&) {
             ASSERT_TRUE(dest.count("two.txt"));
             EXPECT_EQ(dest.at("two.txt"), Bytes(b2));
         }},
        // An archive asking for its folders, then one that does not.
        {"the archive record of the first run",
         {tree, "", "", {}},
         {flat, "", "", {}},
         0,
         [](const FileMap& dest, const std::string&) { EXPECT_EQ(dest, FileMap({{"x.txt", Bytes("in a folder")}})); }},
        {"the switches of the first run",
         {small, "/W", "", {{"x.txt", Bytes("old")}}},
         {small, "", "n", {{"x.txt", Bytes("old")}}},
         0,
         [](const FileMap& dest, const std::string& console) {
             EXPECT_EQ(dest, FileMap({{"x.txt", Bytes("old")}}));
             EXPECT_NE(console.find("exists.  Overwrite it?"), std::string::npos) << console;
         }},
        {"the sums of the first run's listing",
         {two, "", "", {}, WalkLists},
         {small, "", "", {}, WalkLists},
         0,
         [](const FileMap&, const std::string& console) {
             EXPECT_NE(console.find("1 member "), std::string::npos) << console;
             EXPECT_EQ(console.find("2 members"), std::string::npos) << console;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sfxtest::StubSandbox box;
        const sfxtest::StubRun first = RunStep(box, c.first);
        ASSERT_LE(first.exitCode, 1) << first.console;
        const sfxtest::StubRun second = RunStep(box, c.second);
        EXPECT_EQ(second.exitCode, c.status) << second.console;
        c.check(box.DestFiles(), second.console);
    }
}

}  // namespace
