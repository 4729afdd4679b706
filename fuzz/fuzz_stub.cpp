// The whole stub over an arbitrary archive and arbitrary answers, run in
// this process through the host platform's seams in a sandbox folder.
// Input: one byte of switches (bit 0 /W, bit 1 /P, bit 2 /N, bit 3 a
// destination directory word; bits 4-5 the memory DOS hands over: plenty,
// just enough for a 1024-byte InputBuffer, one paragraph too little, or a
// little more than just enough; bit 6: a DOS call fails; bit 7: --salvage,
// the walk of what can be read in place of the first pass), one byte of
// answers (bit i: the i-th Y/N answer is y), with bit 6 two more bytes (the
// service, and which of its calls fails, 1 to 256), then the archive. Whatever the archive holds, the run must
// end, stay inside its buffers (the sanitizers watch), create nothing outside
// the destination, leave no file whose bytes were not verified by a member
// CRC (or, for a file joined from parts, by the CRC-32 of an extension
// record), give no file a set-ID or sticky bit, and keep the files that
// stood in the destination before; links planted in the destination are
// never followed, whatever long name an extension record gives.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>

#include <sys/stat.h>

#include "format/crc16.h"
#include "format/crc32.h"
#include "format/layout.h"
#include "tests/support/stub_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sfxtest::StubSandbox box;
    if (size < 2 || size > 1 << 16) return 0;
    const uint8_t switches = data[0];
    const uint8_t answers = data[1];
    size_t at = 2;
    int failService = -1;
    uint32_t failCall = 0;
    if (switches & 0x40) {
        if (size < 4) return 0;
        failService = data[2] % ServiceCount;
        failCall = data[3] + 1u;
        at = 4;
    }
    const sfxtest::Blob archive(data + at, data + size);

    std::string tail;
    if (switches & 1) tail += " /W";
    if (switches & 2) tail += " /P";
    if (switches & 4) tail += " /n";
    if (switches & 8) tail += " OUT";
    std::string keys;
    for (int i = 0; i < 8; ++i) keys += (answers >> i & 1) ? 'y' : 'n';

    // The first pass that refuses a damaged archive whole, or the walk of
    // what can be read (--salvage).
    box.salvage = (switches & 0x80) ? 1 : 0;
    box.Prepare({{"README.TXT", {'o', 'l', 'd'}}, {"SUB/A.TXT", {'o', 'l', 'd', '2'}}, {"OUT/B", {'b'}}});
    // Links planted where members land: a folder link where stored paths
    // lead, a dangling link in place of a member's file, one at the first
    // scratch name. Writing through any of them changes the folder beside
    // the destination, which the guarantees check.
    const sfxtest::fs::path outside = box.Root() / "outside";
    sfxtest::fs::create_directory_symlink(outside, box.Dest() / "SUB" / "DEEP");
    sfxtest::fs::create_symlink(outside / "NEW.TXT", box.Dest() / "EMPTY.TXT");
    sfxtest::fs::create_symlink(outside / "TMP", box.Dest() / "SFXTMP00.$$$");
    sfxtest::fs::create_symlink(outside / "TMP", box.Dest() / "SUB" / "SFXTMP00.$$$");
    static const uint16_t memory[4] = {0, sfxtest::TightProgramParagraphs,
                                       sfxtest::TightProgramParagraphs - 1, sfxtest::TightProgramParagraphs + 700};
    const uint16_t paragraphs = memory[(switches >> 4) & 3];
    // A representative code per service: a read or write fault, access
    // denied for the file services, no memory for the memory services.
    static const uint16_t codes[ServiceCount] = {30, 29, 2, 5, 6, 25, 5, 5, 5, 18, 1, 8, 8};
    const sfxtest::StubRun run = box.Run(archive, tail, keys, [&] {
        if (paragraphs) seam::SetProgramParagraphs(paragraphs);
        if (failService >= 0) seam::FailCall(static_cast<HostService>(failService), failCall, codes[failService]);
    });

    // Every CRC field a member header could have been read from: the
    // stub verifies each file against the header it was found at.
    std::set<uint16_t> crcs;
    for (size_t i = 0; i + sizeof(MemberHeader) <= archive.size(); ++i)
        if (archive[i] == MemberMarker) crcs.insert(uint16_t(archive[i + 23] | archive[i + 24] << 8));
    // Every place a whole-file CRC-32 could have been read from.
    std::set<uint32_t> wholeCrcs;
    for (size_t i = 0; i + 4 <= archive.size(); ++i)
        wholeCrcs.insert(uint32_t(archive[i]) | uint32_t(archive[i + 1]) << 8 | uint32_t(archive[i + 2]) << 16 |
                         uint32_t(archive[i + 3]) << 24);
    std::string broke = box.CheckGuarantees(
        [&](const std::string&, const sfxtest::Blob& bytes) {
            // A file that failed its check is cut to nothing before it is
            // deleted; when the delete is refused, that empty file stays.
            if (failService == ServiceDelete && bytes.empty()) return true;
            uint16_t crc = 0;
            for (size_t at = 0; at < bytes.size(); at += 0x8000) {
                const size_t n = std::min<size_t>(0x8000, bytes.size() - at);
                crc = Crc16Update(crc, static_cast<uint16_t>(n), bytes.data() + at);
            }
            if (crcs.count(crc) != 0) return true;
            const uint32_t whole = Crc32Update(0, static_cast<uint32_t>(bytes.size()), bytes.data());
            return wholeCrcs.count(whole) != 0;
        },
        run);
    if (broke.empty()) {
        std::error_code ec;
        for (const auto& e : sfxtest::fs::recursive_directory_iterator(box.Dest(), ec)) {
            struct stat st {};
            if (lstat(e.path().c_str(), &st) == 0 && (st.st_mode & 07000) != 0)
                broke = "set-ID or sticky bit on " + e.path().string();
        }
    }
    // A failed rename after the old file was deleted keeps the verified copy
    // under its scratch name and says so.
    if (failService == ServiceRename && broke.find("was lost") != std::string::npos &&
        run.console.find("Kept as ") != std::string::npos)
        broke.clear();
    if (!broke.empty()) {
        std::fprintf(stderr, "guarantee broken: %s\nconsole:\n%s\n", broke.c_str(), run.console.c_str());
        std::abort();
    }
    return 0;
}
