// The stub and sfxtool must read an archive alike: the tool's reader walks
// it the way the stub does, so on any file both meet the same members in the
// same order, refuse the same methods, verify or reject the same members and
// meet the same damaged stretches, and refuse the same names and stored
// paths. Input: the archive. The stub runs with /W /N (and /P for inputs of
// odd size) through the host seams in a sandbox; the tool side is its
// reader, its path rule and its expansion of each member. A difference is a
// fault in one of the two.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/sfx_reader.h"
#include "format/file_join.h"
#include "fuzz_check.h"
#include "tests/support/stub_harness.h"
#include "tools/member_expander.h"
#include "tools/tool_extract.h"

namespace {

enum class Verdict { Unsupported, Refused, Verified, Rejected, NotExpanded };

const char* Name(Verdict v) {
    switch (v) {
    case Verdict::Unsupported: return "unsupported";
    case Verdict::Refused: return "refused";
    case Verdict::Verified: return "verified";
    case Verdict::Rejected: return "rejected";
    default: return "not expanded";
    }
}

// The stub's console, member by member: each member ends in exactly one of
// these lines.
std::vector<Verdict> StubVerdicts(const std::string& console, size_t* warnings, std::vector<uint32_t>* skipped) {
    std::vector<Verdict> out;
    const std::vector<std::pair<std::string, int>> marks = {
        {"compression type ", 0}, {"Unsafe path refused: ", 5}, {"Could not open ", 1},
        {"Expanding ", 2}, {"Warning!  Encountered bad archive header!", 3}, {"Skipped ", 4}};
    size_t at = 0;
    for (;;) {
        size_t best = std::string::npos;
        int kind = -1;
        size_t length = 0;
        for (const auto& [text, k] : marks) {
            const size_t p = console.find(text, at);
            if (p < best) best = p, kind = k, length = text.size();
        }
        if (best == std::string::npos) break;
        at = best + length;
        if (kind == 0) out.push_back(Verdict::Unsupported);
        if (kind == 1) out.push_back(Verdict::NotExpanded);
        if (kind == 5) out.push_back(Verdict::Refused);
        if (kind == 3) ++*warnings;
        if (kind == 4) skipped->push_back(static_cast<uint32_t>(std::stoul(console.substr(at, 10))));
        if (kind == 2) {
            const size_t line = console.find("\r\n", at);
            const std::string tail = console.substr(at, line == std::string::npos ? std::string::npos : line - at);
            out.push_back(tail.find("Finished. ") != std::string::npos       ? Verdict::Verified
                          : tail.find("CRC mismatch, file damaged.") != std::string::npos ? Verdict::Rejected
                                                                                           : Verdict::NotExpanded);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sfxtest::StubSandbox box;
    if (size > 1 << 16) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Comment text is shown on the console; text that looks like the
    // stub's own lines would confuse the reading of it.
    for (const char* own : {"compression type", "Unsafe path", "Could not open", "Expanding", "Finished",
                            "CRC mismatch", "Warning!", "Skipped", "Kept as"})
        if (bytes.find(own) != std::string::npos) return 0;
    const sfxtest::Blob archive(data, data + size);

    // Odd sizes run with /P, so that stored paths meet the rule too.
    const bool usePaths = size & 1;
    box.Prepare({});
    // The stub's walk of what can be read, which the reader mirrors; by
    // default a damaged archive is refused before it (fuzz_stub runs that).
    box.salvage = 1;
    const sfxtest::StubRun run = box.Run(archive, usePaths ? "/W /N /P" : "/W /N", "");
    size_t warnings = 0;
    std::vector<uint32_t> skipped;
    const std::vector<Verdict> stub = StubVerdicts(run.console, &warnings, &skipped);

    // The tool reads the archive from where the stub finds it.
    sfx::ArchiveStart start;
    start.offset = 0;
    start.rule = sfx::StartRule::Bare;
    const sfx::Archive a = sfx::ReadArchive(archive, start);
    std::vector<Verdict> tool;
    // Method 14's members come out of their groups' streams, in walk order.
    const sfx::MemorySource source(archive);
    sfx::GroupCursor groups;
    FileJoin join{};
    // Members whose file is also judged by its whole-file CRC-32: the stub
    // may reject what their CRC-16 alone lets through.
    std::vector<bool> wholeChecked;
    // Members whose data the file cuts short: the stub reads what is there
    // and its CRC alone decides, where the tool knows the data is missing.
    std::vector<bool> cut;
    for (const sfx::Member& m : a.members) {
        // A member is written under its long name unless its record does
        // not fit the chain of parts; the archive record may ask for the
        // folders. The parts of a file given up are dropped, as extract
        // drops them.
        bool cutShort = false;
        const MemberExtension* ext = m.extension ? &*m.extension : nullptr;
        const JoinStep step = JoinNextMember(&join, ext, m.header.expandedSize, &cutShort);
        if (m.recordDamaged) JoinRecordDamaged(&join);
        if (step == JoinDropped) continue;
        if (!sfx::MethodIsExpandable(m.header.method)) {
            if (step == JoinStarts) JoinAbandon(&join);
            tool.push_back(Verdict::Unsupported);
            continue;
        }
        const bool paths = usePaths || (a.archiveRecord && (a.archiveRecord->flags & ArchiveFlagTree));
        const bool longName = step != JoinInconsistent && ext && (ext->has & HasName);
        const bool refused = longName ? sfx::SafeLongNameParts(m.longName, paths).empty()
                                      : sfx::SafeOutputParts(paths ? m.storedPath : std::string(), m.name).empty();
        if (refused) {
            if (step == JoinStarts) JoinAbandon(&join);
            tool.push_back(Verdict::Refused);
            continue;
        }
        const sfx::Expansion e =
            sfx::ExpandMemberData(m.header.method, source, m.dataOffset, m.dataPresent,
                                  [](const uint8_t*, size_t) { return true; }, {}, m.header.expandedSize, &groups);
        const bool verified = e.complete && e.crc == m.header.crc;
        if (!verified && step == JoinStarts) JoinAbandon(&join);
        tool.push_back(verified ? Verdict::Verified : Verdict::Rejected);
        while (wholeChecked.size() + 1 < tool.size()) wholeChecked.push_back(false);
        wholeChecked.push_back(step != JoinInconsistent && ext && (ext->has & (HasWhole | HasPart)));
        while (cut.size() + 1 < tool.size()) cut.push_back(false);
        cut.push_back(m.dataPresent < m.header.compressedSize);
    }
    wholeChecked.resize(tool.size(), false);
    cut.resize(tool.size(), false);

    // The folders of a tree are made after the walk: a refused one adds a
    // line behind the members'.
    const size_t members = a.entries.empty() ? stub.size() : std::min(stub.size(), tool.size());
    bool same = run.exitCode < 2 ? members == tool.size() : members <= tool.size();
    for (size_t i = members; same && i < stub.size(); ++i) same = stub[i] == Verdict::Refused;
    for (size_t i = 0; same && i < members; ++i)
        same = stub[i] == Verdict::NotExpanded || stub[i] == tool[i] ||
               (stub[i] == Verdict::Rejected && tool[i] == Verdict::Verified && wholeChecked[i]) ||
               (stub[i] == Verdict::Verified && tool[i] == Verdict::Rejected && cut[i]);
    size_t toolWarnings = a.damage.size();
    std::vector<uint32_t> toolSkipped;
    for (const sfx::Damage& d : a.damage)
        if (d.skipped) toolSkipped.push_back(*d.skipped);
    std::sort(skipped.begin(), skipped.end());
    std::sort(toolSkipped.begin(), toolSkipped.end());
    if (run.exitCode < 2) same = same && warnings == toolWarnings && skipped == toolSkipped;
    if (!same) {
        std::fprintf(stderr, "stub (exit %d):", run.exitCode);
        for (Verdict v : stub) std::fprintf(stderr, " %s", Name(v));
        std::fprintf(stderr, "; %zu warnings\ntool:", warnings);
        for (Verdict v : tool) std::fprintf(stderr, " %s", Name(v));
        std::fprintf(stderr, "; %zu damaged stretches\nconsole:\n%s\n", toolWarnings, run.console.c_str());
        std::abort();
    }
    return 0;
}
