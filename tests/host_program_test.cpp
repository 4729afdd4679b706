// The Linux program start in-process, for what an end-to-end run cannot
// stage: the program's file gone between its extraction and its start
// (127), and a file put in its place (not run).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_services.h"
#include "platform/program_services.h"
#include "tests/tool_test_util.h"

namespace {

using namespace tooltest;

class HostProgram : public ::testing::Test {
protected:
    ScratchDir d;
    std::string was;
    void SetUp() override {
        was = fs::current_path();
        fs::current_path(d.path());
        DosConfineBelow("");
    }
    void TearDown() override {
        DosConfineBelow(nullptr);
        fs::current_path(was);
    }
    // Writes PROG through the services as extraction does, and notes it.
    void Extract(const std::string& text) {
        DosSetCreateMode(0755);
        const DosResult r = DosCreateFile("PROG", DosAttributeNormal);
        ASSERT_FALSE(r.carry);
        DosWrite(r.value, text.data(), static_cast<uint16_t>(text.size()));
        DosNoteProgramFile(r.value);
        DosClose(r.value);
    }
    ProgramStart Run(uint8_t* status) {
        static const uint8_t words[] = "PROG\0";
        return DosRunProgram("PROG", "PROG", words, 5, status);
    }
};

TEST_F(HostProgram, AProgramGoneBeforeItsStartIsNotThere) {
    Extract("#!/bin/sh\nexit 4\n");
    uint8_t status = 0;
    EXPECT_EQ(Run(&status), ProgramRan);
    EXPECT_EQ(status, 4);
    unlink("PROG");
    EXPECT_EQ(Run(&status), ProgramNotThere);
}

TEST_F(HostProgram, AFileOrALinkPutInItsPlaceIsNotRun) {
    Extract("#!/bin/sh\nexit 4\n");
    WriteFile(d / "other", "#!/bin/sh\necho planted > planted\n");
    chmod((d / "other").c_str(), 0755);
    ASSERT_EQ(rename((d / "other").c_str(), (d / "PROG").c_str()), 0);
    uint8_t status = 0;
    EXPECT_EQ(Run(&status), ProgramNotOurs);
    Extract("#!/bin/sh\nexit 4\n");
    ASSERT_EQ(rename((d / "PROG").c_str(), (d / "real").c_str()), 0);
    ASSERT_EQ(symlink("real", (d / "PROG").c_str()), 0);
    EXPECT_EQ(Run(&status), ProgramNotOurs);
    EXPECT_FALSE(fs::exists(d / "planted"));
}

}  // namespace
