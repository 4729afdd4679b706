// The table of extractor runs that every build of the stub answers the
// same way: sfxstub.exe under DOSBox, the Linux sfxstub as a process, the
// Windows stubs under Wine. Each case is one self-extracting file, one
// command line and its keys; it expects the console bytes exactly as the
// DOS console gets them (code page 437; the other systems show the same
// characters in UTF-8 on a pipe), the exit code, and the files. What DOS
// stages with its own means (an old DOS version, memory taken by another
// program) the Linux build stages through its test seams.
#ifndef SFX_TESTS_SUPPORT_STUB_SCENARIOS_H
#define SFX_TESTS_SUPPORT_STUB_SCENARIOS_H

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <optional>

#include "archive/sfx_writer.h"
#include "tests/support/dos_harness.h"

namespace stubtest {

using dostest::Bytes;

struct Scenario {
    std::string name;
    std::function<Bytes(const Bytes& stub)> file;  // the self-extracting file
    std::string command;                           // as typed, program first
    std::string keys;
    std::string console;
    int exitCode;
    std::map<std::string, Bytes> files = {};       // expected on C:, host paths
    std::vector<std::string> absent = {};          // not on C: afterwards
    std::map<std::string, Bytes> before = {};      // placed on C: before the run
    std::vector<std::string> directoriesBefore = {};
    uint8_t dosMajor = 0;
    std::string fileName = "TEST.EXE";             // the name on C:
    std::vector<std::string> setup = {};           // batch lines before the run
    std::string directory = "";                    // current directory, made first
    bool dosOnly = false;                          // staged with DOS means only
    std::vector<std::string> hostSeams = {};       // the host stages it through its seams
    bool floppy = false;                           // an empty diskette in A:
    std::vector<std::string> disketteFiles = {};   // on it afterwards
    // Cut short or damaged: the Linux and Windows stubs refuse it whole and
    // walk it as DOS does only when told --salvage.
    bool damaged = false;
};

void PrintTo(const Scenario& s, std::ostream* os);

std::vector<Scenario> Scenarios();

// Text that compresses, and bytes that matter to the stub's scans, as the
// table's members hold them.
Bytes Text(size_t size, uint32_t seed);
Bytes Binary(size_t size);
extern const Bytes Text11;
extern const Bytes Mixed;
extern const Bytes Hello;

// A member of the table (methods 10 and 11 compressed when the file is made),
// an archive of members, and the self-extracting file of an archive.
sfx::MemberPlan Member(const std::string& name, uint8_t method, const Bytes& data, const std::string& path = "");
sfx::ArchivePlan Archive(std::vector<sfx::MemberPlan> members, std::optional<std::string> comment = std::nullopt);
std::function<Bytes(const Bytes&)> Built(sfx::ArchivePlan contents);
// The console line of a member expanded, with its verdict.
std::string Expanded(const std::string& path, const std::string& verdict = "Finished. ");
// A comment of the given size in letters, with a '#' at 100 that
// WithNulInComment turns into a NUL (the writer refuses one).
std::string LetterComment(size_t size);
std::function<Bytes(const Bytes&)> WithNulInComment(sfx::ArchivePlan contents, std::string comment);

// The file for contents with an extension record (type 3, data as given;
// none where empty) behind each member's path record, and the data of one
// such record: its preamble, then each field's tag, size and bytes.
std::function<Bytes(const Bytes&)> WithExtensionRecords(sfx::ArchivePlan contents, std::vector<std::string> records);
std::string ExtensionData(std::vector<std::pair<uint8_t, std::string>> fields);

// The console of a DOS row as the other systems write it to a pipe: the
// bar's two code-page-437 characters in UTF-8.
std::string HostConsole(const std::string& dos);

}  // namespace stubtest

#endif
