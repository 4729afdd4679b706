// A run in the test's own process (the seam build, as the fuzzers and the
// sweeps run the stub) starts nothing an archive names and makes no
// temporary folder: a fuzzed archive must never run what it carries.
#include <gtest/gtest.h>

#include <string>

#include "archive/sfx_writer.h"
#include "format/archive_record.h"
#include "format/crc16.h"
#include "format/extension_record.h"
#include "tests/support/stub_harness.h"

namespace {

sfx::Bytes Installer(uint16_t flags) {
    const std::string script = "#!/bin/sh\necho RAN > ../ran\n";
    sfx::ArchivePlan plan;
    sfx::MemberPlan m;
    m.name = "X";
    m.data.assign(script.begin(), script.end());
    m.expandedSize = static_cast<uint32_t>(script.size());
    m.crc = Crc16Update(0, static_cast<uint16_t>(script.size()), m.data.data());
    MemberExtension e{};
    e.has = HasName | HasMode;
    e.name = reinterpret_cast<const uint8_t*>("x");
    e.nameLength = 1;
    e.mode = 0755;
    uint8_t record[ExtensionRecordMax];
    m.extension = sfx::Bytes(record, record + BuildExtension(e, record, sizeof record));
    plan.members.push_back(m);
    ArchiveExtension a{};
    a.has = HasArchiveRun | (flags ? HasArchiveFlags : 0);
    a.flags = flags;
    a.run = reinterpret_cast<const uint8_t*>("x\0");
    a.runLength = 2;
    a.runWords = 1;
    plan.archiveRecord = sfx::Bytes(record, record + BuildArchiveRecord(a, record, sizeof record));
    return sfx::BuildSelfExtractor(plan);
}

TEST(InstallerInProcess, StartsNothingAndMakesNoTemporaryFolder) {
    sfxtest::StubSandbox box;
    box.Prepare({});
    sfxtest::StubRun run = box.Run(Installer(0), "", "");
    EXPECT_EQ(run.exitCode, 126) << run.console;
    EXPECT_NE(run.console.find("cannot run x: the system could not start it"), std::string::npos) << run.console;
    EXPECT_FALSE(std::filesystem::exists(box.Root() / "ran"));

    box.Prepare({});
    run = box.Run(Installer(ArchiveFlagTemp), "", "");
    EXPECT_EQ(run.exitCode, 1) << run.console;
    EXPECT_NE(run.console.find("Could not make a temporary folder under "), std::string::npos) << run.console;
    EXPECT_FALSE(std::filesystem::exists(box.Root() / "ran"));
    EXPECT_TRUE(box.DestFiles().empty());
}

}  // namespace
