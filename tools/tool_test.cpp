/*
 * Expands the selected members without writing them and compares checksums, sizes and names with
 * what the archive records. RunTest loads the archive, passes its members one after another to a
 * Tester, then asks it for the exit status. A file split across members is followed by two states:
 * the join, which says how each member fits the one before, and the open file, which carries the
 * running CRC-32 and size from part to part. Both depend on the order of the walk, and Finish must
 * come last.
 */
#include "tools/tool_test.h"

#include <zlib.h>

#include <chrono>

#include "format/file_join.h"
#include "format/link_rule.h"
#include "format/member_path.h"
#include "tools/archive_loader.h"
#include "tools/exit_status.h"
#include "tools/member_expander.h"
#include "tools/member_text.h"
#include "tools/progress.h"
#include "tools/tool_extract.h"

namespace sfx {

namespace {

// The file being tested across its parts.
struct OpenFile {
    // Null when no file is open. Test then passes over any part that turns up.
    const Member* first = nullptr;
    uLong crc32 = 0;
    uint64_t produced = 0;
};

class Tester {
public:
    Tester(const LoadedArchive& l, bool quiet, bool verbose, std::ostream& out, std::ostream& err)
        : l_(l), quiet_(quiet), verbose_(verbose), out_(out), err_(err),
          bar_("test", TotalPacked(l.archive), quiet) {
        JoinReset(&join_);
    }

    // A member is skipped silently, refused by name before its data is read, or expanded and
    // judged. On all three paths its packed size is added to before_, so the progress bar stays in
    // step with the walk.
    void Test(const Member& m, Selection& selection) {
        bool cutShort = false;
        const MemberExtension* ext = m.extension ? &*m.extension : nullptr;
        const JoinStep step = JoinNextMember(&join_, ext, m.header.expandedSize, &cutShort);
        if (m.recordDamaged) JoinRecordDamaged(&join_);
        // The file cut short is the one before m. file_ still holds it here, since a new start
        // overwrites it only further down.
        if (cutShort) FileFailed("file cut short (a part is missing or lies about its place)");
        const bool part = step == JoinContinues || step == JoinEnds;
        // A part goes with the member that starts its file; the selection
        // is asked about the others.
        bool taken = part || (step != JoinDropped && selection.Takes(m.storedPath, m.name, m.longName));
        if (step == JoinStarts && !taken) JoinAbandon(&join_);
        // The first member decides for the whole file: when it was skipped, refused or failed,
        // there is no running CRC-32 to continue.
        if (part && !file_.first) taken = false;
        if (!taken) {
            before_ += m.dataPresent;
            return;
        }
        ++tested_;
        // Names are judged as extraction judges them (with paths, its
        // default): a name it would refuse fails here too, unread.
        if (!part) {
            const std::string refused = RefusedName(m, step);
            if (!refused.empty()) {
                before_ += m.dataPresent;
                label_ = DosShown(m);
                Line(m, refused);
                if (step == JoinStarts) JoinAbandon(&join_);
                return;
            }
        }
        uLong crc32 = part ? file_.crc32 : ::crc32(0, nullptr, 0);
        // Only a file with a whole-file check pays for the CRC-32.
        const bool checked = part || (ext && (ext->has & HasWhole) && step != JoinInconsistent);
        const auto e = ExpandMemberData(
            m.header.method, *l_.file, m.dataOffset, m.dataPresent,
            [&](const uint8_t* p, size_t n) {
                if (checked) crc32 = ::crc32_z(crc32, p, n);
                return true;
            },
            [&](uint64_t consumed) { bar_.Update(before_ + consumed); }, m.header.expandedSize, &groups_);
        before_ += m.dataPresent;
        if (part) label_ = DosShown(m) + " (part " + std::to_string(m.extension->part) + " of " + Shown(*file_.first) + ")";
        std::string verdict;
        // The first check to fail gives the verdict, so a member with both a CRC mismatch and a
        // damaged record reports the mismatch.
        if (!e.complete)
            verdict = e.problem;
        else if (e.crc != m.header.crc)
            verdict = "CRC mismatch";
        else if (m.recordDamaged)
            verdict = "damaged extension record";
        else if (step == JoinInconsistent)
            verdict = "extension record does not fit the archive";
        if (!verdict.empty()) {
            Line(m, verdict);
            if (step == JoinStarts || part) FileGivenUp();
            return;
        }
        // The size so far: parts of 600 and 400 bytes give 600 after the first and 600 + 400 =
        // 1000 after the last, which is then compared with wholeSize.
        const uint64_t produced = (part ? file_.produced : 0) + e.produced;
        if (step == JoinStarts || step == JoinContinues) {
            // m is only a reference lent for this call, so file_.first points at a copy that the
            // Tester owns.
            if (step == JoinStarts) firstHeld_ = m, file_.first = &firstHeld_;
            file_.crc32 = crc32;
            file_.produced = produced;
            Line(m, "");
            return;
        }
        // For a joined file this refers to firstHeld_, not to file_ itself, so it stays valid when
        // file_ is cleared next.
        const Member& first = step == JoinEnds ? *file_.first : m;
        file_ = {};
        const MemberExtension* whole = first.extension && (first.extension->has & HasWhole) ? &*first.extension : nullptr;
        if (whole && (crc32 != whole->wholeCrc32 || produced != whole->wholeSize)) {
            Line(m, "CRC-32 mismatch over the whole of " + Shown(first));
            return;
        }
        Line(m, "");
    }

    // The folders and links, judged as extraction judges them where it
    // would place them (with paths); nothing of them is read but the record.
    void TestEntries(Selection& selection) {
        // A refused entry raises failed_ but not tested_, which counts members only: a run can
        // report 3 members tested and 4 failed.
        for (const TreeEntry& t : l_.archive.entries) {
            if (!selection.Takes("", "", t.name)) continue;
            const std::string verdict = RefusedEntry(t);
            if (verdict.empty()) continue;
            ++failed_;
            bar_.Finish();
            err_ << "  FAILED  " << PrintableUtf8(t.name) << ": " << verdict << "\n";
        }
    }

    // At the end of the walk a file still open is cut short.
    int Finish(Selection& selection) {
        if (JoinIsOpen(&join_)) FileFailed("file cut short (its last parts are missing)");
        // This comes before ReportUnmatched, so that the patterns have been tried on folders and
        // links as well as on members.
        TestEntries(selection);
        bar_.Finish();
        const Archive& a = l_.archive;
        const bool damaged = ArchiveDamaged(a) || l_.stub.SignatureDamaged();
        const bool unmatched = selection.ReportUnmatched(err_);
        // Quiet drops the totals only when nothing failed and the archive is undamaged. An
        // unmatched pattern alone does not bring them back, though it still sets the status.
        if (!quiet_ || failed_ || damaged)
            out_ << tested_ << " member" << (tested_ == 1 ? "" : "s") << " tested, " << failed_ << " failed"
                 << (damaged ? ", archive damaged" : "") << "\n";
        if (verbose_) out_ << Elapsed(started_) << "\n";
        return failed_ || damaged || unmatched ? ExitDamaged : ExitOk;
    }

private:
    // Why extraction would refuse the member's name; empty when it would not.
    static std::string RefusedName(const Member& m, JoinStep step) {
        // The long name counts only when its record fits the archive; otherwise the stored path
        // and name are judged.
        if (step != JoinInconsistent && m.extension && (m.extension->has & HasName)) {
            if (SafeLongNameParts(m.longName, true).empty()) return "Unsafe path refused: " + PrintableUtf8(m.longName);
        } else if (SafeOutputParts(m.storedPath, m.name).empty()) {
            return "refused: the name or stored path would lead outside the destination";
        }
        return {};
    }

    static std::string RefusedEntry(const TreeEntry& t) {
        const std::string name = PrintableUtf8(t.name);
        if (SafeLongNameParts(t.name, true).empty()) return "Unsafe path refused: " + name;
        const uint8_t kind = t.record.kind;
        if (kind != EntrySymlink && kind != EntryHardLink) return {};
        const std::string shown = name + (kind == EntrySymlink ? " -> " : " => ") + PrintableUtf8(t.target);
        // LinkTargetIsSafe takes 16-bit lengths, so a longer target is refused first: one of 65537
        // bytes would otherwise be cast to a length of 1. A hard link's target is held to the same
        // rule as an entry's name.
        const bool safe = kind == EntrySymlink
                              ? t.target.size() <= 0xFFFF &&
                                    LinkTargetIsSafe(reinterpret_cast<const uint8_t*>(t.name.data()),
                                                     static_cast<uint16_t>(t.name.size()),
                                                     reinterpret_cast<const uint8_t*>(t.target.data()),
                                                     static_cast<uint16_t>(t.target.size()))
                              : !SafeLongNameParts(t.target, true).empty();
        return safe ? std::string() : "Unsafe link refused: " + shown;
    }

    void Line(const Member& m, const std::string& verdict) {
        std::string label;
        // The label is taken before the quiet return, so that of a part that passed cannot be left
        // over for the next member's line.
        label.swap(label_);
        if (!verdict.empty()) ++failed_;
        if (quiet_ && verdict.empty()) return;
        bar_.Finish();
        (verdict.empty() ? out_ : err_) << (verdict.empty() ? "  OK      " : "  FAILED  ") << (label.empty() ? Shown(m) : label)
                                        << (verdict.empty() ? "" : ": " + verdict)
                                        << (verbose_ ? MethodNote(m) : std::string()) << "\n";
    }

    // The open file failed in one of its parts: the parts behind it are
    // not tested (extract would not write them).
    void FileGivenUp() {
        JoinAbandon(&join_);
        file_ = {};
    }

    void FileFailed(const std::string& why) {
        // Nothing is held when the file was not selected or has already failed, so it is not
        // counted again.
        if (!file_.first) return;
        ++failed_;
        bar_.Finish();
        err_ << "  FAILED  " << Shown(*file_.first) << ": " << why << "\n";
        file_ = {};
    }

    const LoadedArchive& l_;
    const bool quiet_, verbose_;
    std::ostream& out_;
    std::ostream& err_;
    Progress bar_;
    GroupCursor groups_;  // the solid group being read
    FileJoin join_{};
    OpenFile file_;
    Member firstHeld_;  // the open file's first member, copied
    std::string label_;  // how the next line names a part
    size_t failed_ = 0, tested_ = 0;
    uint64_t before_ = 0;
    // Taken when the Tester is built, so the time shown leaves out loading the archive.
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

// An archive that cannot be loaded gives ExitFailure. One that loads but is damaged is still
// tested, and Finish turns the damage into ExitDamaged.
int RunTest(const TestOptions& options, std::ostream& out, std::ostream& err) {
    LoadedArchive l;
    try {
        l = LoadArchive(options.archive, LoadMode::Streamed);
    } catch (const std::exception& e) {
        err << "sfxtool: test: " << e.what() << "\n";
        return ExitFailure;
    }
    ReportDamage(l.archive, err);
    if (const std::string problem = SignatureProblem(l.stub); !problem.empty()) err << "sfxtool: warning: " << problem << "\n";
    Selection selection(options.select);
    Tester tester(l, options.quiet, options.verbose, out, err);
    ForEachMember(l, [&](Member& m) { tester.Test(m, selection); });
    return tester.Finish(selection);
}

}  // namespace sfx
