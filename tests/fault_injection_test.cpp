// Fault injection over a full run of the sample archive: each call of each
// DOS service fails once, in turn, with a representative code. The run must
// end or go on as the failure rules of that service say, and the guarantees
// of every run hold: nothing outside the destination, no partial file, no
// existing file lost unless a verified member replaced it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/support/sample_archive.h"
#include "tests/support/stub_harness.h"

namespace {

using sfxtest::Blob;
using sfxtest::FileMap;
using sfxtest::StubRun;

// README.TXT is replaced (through a scratch file); SUB\ and SUB\DEEP\ do not
// exist, so the run creates them.
FileMap Existing() { return {{"README.TXT", Blob{'o', 'l', 'd'}}, {"OTHER.TXT", Blob{'m', 'i', 'n', 'e'}}}; }

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// "Finished. " after the first occurrence of message.
size_t FinishedAfter(const std::string& console, const std::string& message) {
    const size_t at = console.find(message);
    return at == std::string::npos ? 0 : Count(console.substr(at), "Finished. ");
}

// A run with one fault injected, as the expectations judge it.
struct FaultedRun {
    StubRun run;
    size_t finished;          // members verified in this run
    size_t baselineFinished;  // members verified in the run without a fault
};

using Expectation = std::function<std::string(const FaultedRun&)>;

std::string Want(bool ok, const std::string& what) { return ok ? "" : what; }

// A read, write or create error: exit code 7, the message of the error
// table, and the walk ends after the member in which it happened (a
// failure while that member's records are read still lets the member
// itself be extracted).
Expectation EndsTheRun(const std::string& message, size_t finishedAfter) {
    return [=](const FaultedRun& o) {
        if (o.run.exitCode != 7) return "exit code " + std::to_string(o.run.exitCode) + ", not 7";
        if (o.run.console.find(message) == std::string::npos) return "no \"" + message + "\"";
        return Want(FinishedAfter(o.run.console, message) <= finishedAfter, "the run went on after the error");
    };
}

// The sample holds a member of a method the stub cannot expand, so even the
// run without a fault ends with 1; so does every run that skips a member.
constexpr int SkippedAMember = 1;

// A failure the stub does not test: the run goes on as if nothing happened.
Expectation Ignored() {
    return [](const FaultedRun& o) {
        if (o.run.exitCode != SkippedAMember) return "exit code " + std::to_string(o.run.exitCode);
        return Want(o.finished == o.baselineFinished, "a member was not extracted");
    };
}

// After a search that found nothing, an open probes for a file the search
// may have missed; when that open fails the file counts as not there, which
// it is, so the run is the run without a fault.
Expectation OrAMissedProbe(Expectation expect) {
    return [=](const FaultedRun& o) {
        if (o.run.exitCode == SkippedAMember && o.finished == o.baselineFinished &&
            o.run.console.find("Could not open ") == std::string::npos)
            return std::string();
        return expect(o);
    };
}

struct Fault {
    const char* what;
    HostService service;
    uint16_t code;        // 0 with shortWrite: the write stores nothing
    bool shortWrite;
    Expectation expect;
};

std::vector<Fault> Faults() {
    return {
        // 30 read fault: every read reports it; header, record, comment and data reads alike.
        {"read", ServiceRead, 30, false, EndsTheRun("Disk Error", 1)},
        {"write", ServiceWrite, 29, false, EndsTheRun("Disk Error", 0)},
        {"short write", ServiceWrite, 0, true, EndsTheRun("Disk full or write error", 0)},
        // The own file not found (either open), or a replaced file that cannot be opened for writing.
        {"open, code below 6", ServiceOpen, 2, false,
         OrAMissedProbe([](const FaultedRun& o) {
             if (o.run.exitCode != SkippedAMember) return "exit code " + std::to_string(o.run.exitCode);
             return Want(o.run.console.find("Could not open ") != std::string::npos, "no \"Could not open \"");
         })},
        {"open, invalid drive", ServiceOpen, 15, false, OrAMissedProbe(EndsTheRun("Invalid drive", 1))},
        {"create, access denied", ServiceCreate, 5, false,
         [](const FaultedRun& o) {
             if (o.run.exitCode != SkippedAMember) return "exit code " + std::to_string(o.run.exitCode);
             if (o.run.console.find("Could not open ") == std::string::npos) return std::string("no \"Could not open \"");
             return Want(o.finished + 1 == o.baselineFinished, "not exactly one member skipped");
         }},
        // Path not found: the directories are made and the create is tried
        // again; when it is the second try that fails, the member is skipped.
        {"create, path not found", ServiceCreate, 3, false,
         [](const FaultedRun& o) {
             if (o.run.exitCode != SkippedAMember) return "exit code " + std::to_string(o.run.exitCode);
             if (o.finished == o.baselineFinished) return std::string();
             if (o.run.console.find("Could not open ") == std::string::npos) return std::string("no \"Could not open \"");
             return Want(o.finished + 1 == o.baselineFinished, "not exactly one member skipped");
         }},
        {"create, general failure", ServiceCreate, 31, false, EndsTheRun("Disk Error", 0)},
        {"close", ServiceClose, 6, false, Ignored()},
        {"set date and time", ServiceSetDateTime, 1, false, Ignored()},
        // The shrink of the program's block is not tested: when it fails the
        // block keeps all memory and the allocations after it fail.
        {"resize", ServiceResize, 8, false,
         [](const FaultedRun& o) {
             if (o.run.exitCode == SkippedAMember && o.finished == o.baselineFinished) return std::string();
             return Want(o.run.exitCode == 2 && o.run.console.find("Insufficient Memory") != std::string::npos,
                         "neither a full run nor \"Insufficient Memory\"");
         }},
        // A failed search: the open that follows it finds the file when it is
        // there, so the run is the run without a fault.
        {"find first", ServiceFindFirst, 18, false, Ignored()},
        // A directory not made: the create that follows fails and the member is skipped.
        {"create directory", ServiceCreateDirectory, 5, false,
         [](const FaultedRun& o) {
             if (o.run.exitCode != SkippedAMember) return "exit code " + std::to_string(o.run.exitCode);
             return Want(o.finished + 1 >= o.baselineFinished, "more than one member skipped");
         }},
        // The work area, the probes for the largest block and the buffer
        // allocations themselves: those are smaller than the largest free
        // block, but a refusal must not be taken for a segment.
        {"allocate", ServiceAllocate, 8, false,
         [](const FaultedRun& o) {
             if (o.run.exitCode != 2) return "exit code " + std::to_string(o.run.exitCode) + ", not 2";
             if (o.finished != 0) return std::string("members extracted without memory");
             return Want(o.run.console.find("Insufficient Memory") != std::string::npos, "no \"Insufficient Memory\"");
         }},
        // Moves of the file position are not tested: the run reads from
        // wherever the pointer stands; only the guarantees hold.
        {"seek", ServiceSeek, 25, false, [](const FaultedRun&) { return std::string(); }},
        // A scratch file or a failed member left undeleted, or the old file
        // not deleted before the rename: only the guarantees hold.
        {"delete", ServiceDelete, 5, false, [](const FaultedRun&) { return std::string(); }},
        {"rename", ServiceRename, 5, false,
         [](const FaultedRun& o) {
             if (o.run.exitCode != 7) return "exit code " + std::to_string(o.run.exitCode) + ", not 7";
             return Want(o.run.console.find("Kept as ") != std::string::npos, "no \"Kept as \"");
         }},
    };
}

// The sample archive with one data byte of README.TXT (which replaces an
// old README.TXT) and the first table bytes of PICT.DAT (a new file)
// changed: both fail their CRC check.
Blob DamagedSample(const Blob& file) {
    Blob damaged = file;
    const std::string text = "Stored text member";
    auto at = std::search(damaged.begin(), damaged.end(), text.begin(), text.end());
    if (at == damaged.end()) std::abort();
    *at ^= 0x20;
    // PICT.DAT's data starts 27 bytes behind its name field.
    const std::string name = "PICT.DAT";
    at = std::search(damaged.begin(), damaged.end(), name.begin(), name.end());
    if (at == damaged.end()) std::abort();
    for (int i = 0; i < 4; ++i) *(at + 27 + 3 + i) ^= 0xFF;
    return damaged;
}

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        alarm(120);
        for (const auto& m : sample.members) expansions.push_back({m.name, m.expanded});
    }
    void TearDown() override { alarm(0); }

    StubRun RunWith(const std::function<void()>& configure) {
        box.Prepare(Existing());
        return box.Run(sample.file, "/W /P", std::string(8, 'y'), configure);
    }

    const sfxtest::SampleArchive sample = sfxtest::MakeSampleArchive();
    std::vector<sfxtest::ExpectedMember> expansions;
    sfxtest::StubSandbox box;
};

TEST_F(FaultInjection, EveryCallOfEveryServiceFailsOnceInTurn) {
    uint32_t calls[ServiceCount] = {};
    const StubRun clean = RunWith([] {});
    for (int s = 0; s < ServiceCount; ++s) calls[s] = seam::CallCount(static_cast<HostService>(s));
    ASSERT_EQ(clean.exitCode, SkippedAMember) << clean.console;
    ASSERT_EQ(box.CheckGuarantees(expansions, clean), "");
    const size_t baseline = Count(clean.console, "Finished. ");
    ASSERT_EQ(baseline, sample.members.size());

    size_t runs = 0;
    for (const Fault& f : Faults()) {
        SCOPED_TRACE(f.what);
        EXPECT_GT(calls[f.service], 0u) << "the full run never calls this service";
        for (uint32_t n = 1; n <= calls[f.service]; ++n) {
            const StubRun run = RunWith([&] {
                if (f.shortWrite) seam::ShortWrite(n, f.code);
                else seam::FailCall(f.service, n, f.code);
            });
            ++runs;
            std::string broke = box.CheckGuarantees(expansions, run);
            // A failed rename after the old file was deleted keeps the
            // verified copy under its scratch name and says so.
            if (f.service == ServiceRename && broke == "the existing file README.TXT was lost" &&
                run.console.find("Kept as ") != std::string::npos)
                broke.clear();
            if (broke.empty()) broke = f.expect(FaultedRun{run, Count(run.console, "Finished. "), baseline});
            EXPECT_EQ(broke, "") << "call " << n << " of " << calls[f.service] << "\n" << run.console;
        }
    }
    std::printf("fault injection: %zu runs\n", runs);
}

// When a member fails its CRC check, its file (the member's own new file,
// or the scratch file beside an old file it was to replace) is closed and
// then deleted; a delete that DOS refuses is ignored. The file is cut to
// zero length before it is closed, so what a refused delete leaves holds no
// unverified byte.
// Fixture: DamagedSample; every delete call of the run fails in turn.
TEST_F(FaultInjection, AFailedDeleteLeavesNoUnverifiedBytes) {
    const Blob damaged = DamagedSample(sample.file);
    box.Prepare(Existing());
    const StubRun plain = box.Run(damaged, "/W /P", std::string(8, 'y'));
    ASSERT_EQ(Count(plain.console, "CRC mismatch, file damaged."), 2u) << plain.console;
    const uint32_t deletes = seam::CallCount(ServiceDelete);
    ASSERT_GE(deletes, 2u);
    for (uint32_t n = 1; n <= deletes; ++n) {
        box.Prepare(Existing());
        const StubRun run = box.Run(damaged, "/W /P", std::string(8, 'y'),
                                    [&] { seam::FailCall(ServiceDelete, n, 5); });
        const std::string broke = box.CheckGuarantees(
            [&](const std::string& path, const Blob& bytes) {
                return bytes.empty() || sfxtest::StubSandbox::IsMemberFile(expansions, path, bytes);
            },
            run);
        EXPECT_EQ(broke, "") << "delete " << n << "\n" << run.console;
    }
}

// A failed search must not read as "no such file": DOS reports a file that
// is not there with the same codes (2, 18) as a search that failed, and a
// member created over the old file that then fails its CRC check would take
// the old file with it. The stub also tries to open the path before it
// takes it for free, so the old file goes through the scratch-file path.
// Fixture: DamagedSample; every find-first call of the run fails in turn.
TEST_F(FaultInjection, AFailedSearchLosesNoOldFile) {
    const Blob damaged = DamagedSample(sample.file);
    box.Prepare(Existing());
    box.Run(damaged, "/W /P", std::string(8, 'y'));
    const uint32_t searches = seam::CallCount(ServiceFindFirst);
    ASSERT_GE(searches, 1u);
    for (uint32_t n = 1; n <= searches; ++n) {
        box.Prepare(Existing());
        const StubRun run = box.Run(damaged, "/W /P", std::string(8, 'y'),
                                    [&] { seam::FailCall(ServiceFindFirst, n, 18); });
        EXPECT_EQ(box.CheckGuarantees(expansions, run), "") << "find-first " << n << "\n" << run.console;
    }
}

}  // namespace
