/*
 * Prints what an archive holds, as an aligned text table or one JSON object, and turns what it met
 * on the way into an exit status. RunList loads the archive and builds a ShownMembers, whose
 * constructor already walks the members once to count the parts of joined files. ListText or
 * ListJson then drives the second walk through Each, writing each selected member as it comes and
 * summing sizes for the totals behind them. That second walk also gathers the record faults and
 * puts the members to the selection, so both results are read after the listing is out. The
 * remaining functions format single pieces, and the two listings share the judgements on names and
 * links.
 */
#include "tools/tool_list.h"

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <unordered_map>

#include "format/archive_record.h"
#include "format/file_join.h"
#include "format/link_rule.h"
#include "format/member_path.h"
#include "tools/exit_status.h"
#include "tools/file_io.h"
#include "tools/member_text.h"
#include "tools/run_words.h"
#include "tools/text_out.h"

namespace sfx {

namespace {

// What FileJoin makes of a member: which file it belongs to, and for the
// member that starts a file, how many parts it has.
struct Joined {
    // Join sets this anew for each member; the value decides which keys or phrases the record
    // output shows.
    JoinStep step = JoinAlone;
    uint32_t fileMember = 0;  // the number of the member that starts its file
    // Final on the second walk alone; during the first the count is still growing.
    uint32_t parts = 1;       // of the file this member starts (0: never whole)
};

// Declared ahead because Each calls it, while its definition stands with the record output further
// down.
bool RecordFault(const Member& m, const Joined& j);

// The members as list shows them, walked twice and kept nowhere: first for
// the number of parts of each file in parts (which its first member's line
// states), then again to hand each selected member on with its place in
// its file. Parts are shown with their file: the selection is asked about
// the member that starts it.
class ShownMembers {
public:
    // Runs the counting walk at once, so the part counts are complete before a caller can reach
    // Each. The callback is empty because this walk is wanted for its effect on parts_. The
    // archive is held by reference and must outlive this object.
    ShownMembers(const LoadedArchive& l, const MemberPatterns& select) : l_(l), selection_(select) {
        Join([](const Member&, const Joined&) {});
        counting_ = false;
    }

    // Hands on the selected members in archive order. Example: if member 4 starts a file that 5
    // and 6 continue, the patterns are asked about member 4 alone, and its answer is reused for 5
    // and 6.
    void Each(const std::function<void(const Member&, const Joined&)>& each) {
        // A part's file is the last one started, or member 1 before any.
        uint32_t started = 0;
        // The last answers given for a starting member and for member 1. Keeping these two is
        // enough, since a part's fileMember is either the latest starter or, before any starter,
        // 1.
        bool startedTaken = false, firstTaken = false;
        Join([&](const Member& m, const Joined& j) {
            // Stands before the selection test, so a fault in a member that is not selected still
            // counts towards the exit status.
            faults_ = faults_ || RecordFault(m, j);
            const bool part = j.fileMember != m.number;
            const bool taken = !part ? selection_.Takes(m.storedPath, m.name, m.longName)
                               : j.fileMember == started ? startedTaken
                                                         : firstTaken;
            // Needed for parts that come before any file has started: Join gives them fileMember 1
            // while started is still 0, so they follow member 1's answer.
            if (m.number == 1) firstTaken = taken;
            if (j.step == JoinStarts) started = m.number, startedTaken = taken;
            if (taken) each(m, j);
        });
    }

    // Meaningful after Each has run; the counting walk in the constructor does not set it.
    bool Faults() const { return faults_; }
    Selection& Chosen() { return selection_; }

private:
    // What FileJoin makes of each member in turn. Parts are counted on the
    // first walk and stored for the files in parts alone.
    void Join(const std::function<void(const Member&, const Joined&)>& each) {
        FileJoin join;
        JoinReset(&join);
        uint32_t open = 1;  // the member that started the open file
        // Each member goes through FileJoin, selected or not, because the step depends on the
        // members before it. A member without an extension record is passed as a null pointer.
        ForEachMember(l_, [&](const Member& m) {
            bool cutShort = false;
            Joined j;
            j.step = JoinNextMember(&join, m.extension ? &*m.extension : nullptr, m.header.expandedSize, &cutShort);
            if (m.recordDamaged) JoinRecordDamaged(&join);
            // Uses open before the switch below can move it, so the zero lands on the file that
            // was cut short and not on one this member starts.
            if (cutShort && counting_) parts_[open] = 0;
            j.fileMember = m.number;
            switch (j.step) {
                case JoinStarts: open = m.number; break;
                case JoinContinues:
                case JoinEnds:
                    j.fileMember = open;
                    // C++17 evaluates the right side first, so Parts sees no entry yet and answers
                    // 1. With the operands the other way round, the subscript would insert a 0 and
                    // the count would come out one short. For a file in members 4, 5 and 6,
                    // parts_[4] becomes 2 at member 5 and 3 at member 6.
                    if (counting_) parts_[open] = Parts(open) + 1;
                    break;
                // A dropped part names the open file, so selection and output can relate it to
                // that file, but it does not add to the count.
                case JoinDropped: j.fileMember = open; break;
                default: break;
            }
            j.parts = Parts(m.number);
            each(m, j);
        });
        // A file still open behind the last member has no end, so it gets the 0 that marks it as
        // never whole.
        if (counting_ && JoinIsOpen(&join)) parts_[open] = 0;
    }

    // A member without an entry counts as one part, which spares the map an entry for each
    // ordinary member. A stored 0 is a different answer and must be kept apart from a missing
    // entry.
    uint32_t Parts(uint32_t member) const {
        const auto found = parts_.find(member);
        return found == parts_.end() ? 1 : found->second;
    }

    const LoadedArchive& l_;
    Selection selection_;
    // Keyed by the number of the member that starts the file; filled on the first walk and read on
    // the second.
    std::unordered_map<uint32_t, uint32_t> parts_;
    // True during the constructor's walk alone. If it stayed true, the second walk would add the
    // same parts again.
    bool counting_ = true;
    bool faults_ = false;
};

// The words go into the JSON between plain quotes without escaping, so they must stay free of
// quotes and backslashes.
const char* StepName(JoinStep s) {
    switch (s) {
        case JoinAlone: return "alone";
        case JoinStarts: return "starts";
        case JoinContinues: return "continues";
        case JoinEnds: return "ends";
        case JoinInconsistent: return "inconsistent";
        case JoinDropped: return "dropped";
    }
    // Reached for a value outside the enumerators above.
    return "?";
}

bool LongNameSafe(const std::string& name) {
    // The length is checked before the cast to 16 bits. Otherwise a name of 65537 bytes would be
    // passed as length 1 and judged by its first byte alone.
    return name.size() <= 0xFFFF &&
           LongNameIsSafe(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint16_t>(name.size()));
}

// Declared here for TextEntries. The default for left comes with the definition below, so calls
// above that point must pass all three arguments.
std::string Pad(const std::string& s, size_t width, bool left);

// Takes a raw byte from the record, so a value outside the three kinds is possible and shows as a
// question mark.
const char* KindName(uint8_t kind) {
    switch (kind) {
        case EntryFolder: return "folder";
        case EntrySymlink: return "symlink";
        case EntryHardLink: return "hardlink";
    }
    return "?";
}

// Whether extraction will make the entry: its name, and a symbolic link's
// target as the link rule judges it, placed with paths.
bool EntrySafe(const TreeEntry& t) {
    // Comes first for each kind; it also bounds the name's length, on which the 16-bit cast in the
    // symbolic link check relies.
    if (!LongNameSafe(t.name)) return false;
    // A hard link's target is judged by the same rule as a member's long name, whereas a symbolic
    // link's target is judged together with the name of the link.
    if (t.record.kind == EntryHardLink) return LongNameSafe(t.target);
    if (t.record.kind != EntrySymlink) return true;
    return t.target.size() <= 0xFFFF &&
           LinkTargetIsSafe(reinterpret_cast<const uint8_t*>(t.name.data()), static_cast<uint16_t>(t.name.size()),
                            reinterpret_cast<const uint8_t*>(t.target.data()), static_cast<uint16_t>(t.target.size()));
}

// Both keys end in a comma and a newline, which is valid because ListJson writes the damage key
// right behind them. With nothing to report, the keys are left out altogether.
void JsonEntries(std::ostream& out, const Archive& a) {
    if (a.damagedEntries) out << "  \"damagedEntries\": " << a.damagedEntries << ",\n";
    if (a.entries.empty()) return;
    out << "  \"entries\": [";
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const TreeEntry& t = a.entries[i];
        const MemberExtension& e = t.record;
        out << (i ? ",\n" : "\n") << "    {\"kind\": \"" << KindName(e.kind) << "\", \"name\": " << JsonUtf8(t.name);
        if (e.has & HasTarget) out << ", \"target\": " << JsonUtf8(t.target);
        out << ", \"safe\": " << (EntrySafe(t) ? "true" : "false");
        if (e.has & HasMode) out << ", \"mode\": " << e.mode;
        if (e.has & HasTime)
            out << ", \"mtimeSeconds\": " << ExtensionSeconds(e) << ", \"mtimeNanoseconds\": " << e.nanoseconds;
        out << "}";
    }
    out << "\n  ],\n";
}

// One line per folder and link, behind the members.
void TextEntries(std::ostream& out, const Archive& a) {
    for (const TreeEntry& t : a.entries) {
        const MemberExtension& e = t.record;
        std::string line = Pad(KindName(e.kind), 9, true) + PrintableUtf8(t.name);
        if (e.kind == EntrySymlink) line += " -> " + PrintableUtf8(t.target);
        if (e.kind == EntryHardLink) line += " => " + PrintableUtf8(t.target);
        if (!EntrySafe(t)) line += " (unsafe: refused)";
        if (e.has & HasMode) line += ", " + ModeText(e.mode);
        if (e.has & HasTime) line += ", " + ExactTimeText(ExtensionSeconds(e), e.nanoseconds) + " UTC";
        out << "       " << line << "\n";
    }
    if (a.damagedEntries) out << "  " << a.damagedEntries << " damaged folder or link record(s)\n";
}

// The last case needs the final part count, so it holds on the second walk alone. Later parts of a
// file that is not whole do not count by themselves; the member that starts the file reports it.
bool RecordFault(const Member& m, const Joined& j) {
    return m.recordDamaged || j.step == JoinInconsistent || j.step == JoinDropped ||
           (j.step == JoinStarts && j.parts == 0);
}

// The JSON keys a member with an extension record adds behind "comments".
void JsonRecord(std::ostream& out, const Member& m, const Joined& j) {
    if (m.recordDamaged) {
        out << ", \"record\": \"damaged\"";
        return;
    }
    if (!m.extension) return;
    const MemberExtension& e = *m.extension;
    out << ", \"record\": \"taken\", \"join\": \"" << StepName(j.step) << "\", \"fileMember\": " << j.fileMember;
    // A count of 0 means the file is never whole and is written as null, so a reader cannot take
    // it for a number of parts.
    if (j.step == JoinStarts) out << ", \"parts\": " << (j.parts ? std::to_string(j.parts) : "null");
    if (e.has & HasName)
        out << ", \"longName\": " << JsonUtf8(m.longName) << ", \"longNameSafe\": " << (LongNameSafe(m.longName) ? "true" : "false");
    if (e.has & HasMode) out << ", \"mode\": " << e.mode;
    if (e.has & HasTime) {
        std::string t = ExactTimeText(ExtensionSeconds(e), e.nanoseconds);
        // Relies on ExactTimeText putting a space between date and time. The T here and the Z
        // appended below mark the value as UTC.
        t[t.find(' ')] = 'T';
        out << ", \"mtime\": \"" << t << "Z\", \"mtimeSeconds\": " << ExtensionSeconds(e)
            << ", \"mtimeNanoseconds\": " << e.nanoseconds;
    }
    if (e.has & HasWhole) out << ", \"wholeSize\": " << e.wholeSize << ", \"wholeCrc32\": " << e.wholeCrc32;
    if (e.has & HasPart) out << ", \"part\": " << e.part;
}

// The line under a member with an extension record: its long name (the 8.3
// name stands on the line above), mode, exact time, and its place in a
// file in parts.
std::string RecordLine(const Member& m, const Joined& j, const std::string& fileName) {
    if (m.recordDamaged) return "damaged extension record: extracted under its 8.3 name";
    if (!m.extension) return "";
    const MemberExtension& e = *m.extension;
    std::string s;
    // Puts a comma before each piece but the first, so pieces can be left out freely.
    auto add = [&s](const std::string& piece) { s += (s.empty() ? "" : ", ") + piece; };
    if (j.step == JoinInconsistent) add("extension record does not fit the archive: extracted under its 8.3 name");
    if (j.step == JoinDropped) add("part of a file that is not whole: not extracted");
    if (j.step == JoinContinues || j.step == JoinEnds) add("part " + std::to_string(e.part) + " of " + fileName);
    if (e.has & HasName) add(PrintableUtf8(m.longName) + (LongNameSafe(m.longName) ? "" : " (unsafe: refused)"));
    if (e.has & HasMode) add(ModeText(e.mode));
    if (e.has & HasTime) add(ExactTimeText(ExtensionSeconds(e), e.nanoseconds) + " UTC");
    if (j.step == JoinStarts)
        add(j.parts ? "part 1 of " + std::to_string(j.parts) + ", " + std::to_string(e.wholeSize) + " bytes in all"
                    : "part 1 of a file that is not whole");
    if (e.has & HasWhole) {
        char crc[16];
        // Eight hex digits and the terminating zero take 9 of the 16 bytes.
        std::snprintf(crc, sizeof crc, "%08X", e.wholeCrc32);
        add(std::string("CRC-32 ") + crc);
    }
    return s;
}

const char* RuleName(StartRule r) {
    switch (r) {
        case StartRule::FieldTag: return "field-tag";
        case StartRule::MzImage: return "mz-image";
        case StartRule::Bare: return "bare";
    }
    return "?";
}

// A 16-bit value has at most four hex digits, so with the terminating zero it fits the buffer.
// Leading zeros are kept: 0x2A becomes 002A.
std::string Hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// With left true the text stands at the left and the spaces follow it. Pad("42", 5) gives three
// spaces and then 42. Text that is already wide enough comes back whole, so a large value pushes
// its row to the right instead of losing digits.
std::string Pad(const std::string& s, size_t width, bool left = false) {
    if (s.size() >= width) return s;
    return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

// An empty list gives an empty array, so the comments key is present in either case.
void JsonComments(std::ostream& out, const std::vector<std::string>& comments) {
    out << "[";
    for (size_t i = 0; i < comments.size(); ++i) out << (i ? ", " : "") << JsonString(comments[i]);
    out << "]";
}

// What the archive record asks of a host stub, when there is one.
void JsonArchiveRecord(std::ostream& out, const Archive& a) {
    if (a.archiveRecordDamaged) out << "  \"archiveRecord\": \"damaged\",\n";
    if (!a.archiveRecord) return;
    const ArchiveFields& f = *a.archiveRecord;
    out << "  \"archiveRecord\": {\"flags\": " << f.flags << ", \"tree\": "
        << ((f.flags & ArchiveFlagTree) ? "true" : "false") << ", \"temp\": "
        << ((f.flags & ArchiveFlagTemp) ? "true" : "false") << ", \"run\": [";
    for (size_t i = 0; i < f.run.size(); ++i) out << (i ? ", " : "") << JsonUtf8(f.run[i]);
    out << "]";
    if (f.title) out << ", \"title\": " << JsonUtf8(*f.title);
    if (f.destination) out << ", \"destination\": " << JsonUtf8(*f.destination);
    out << "},\n";
}

// The run word list as a shell would take it back.
std::string RunText(const std::vector<std::string>& run) {
    // Each word is quoted for the shell first, and the result is then made printable for display.
    std::string text;
    for (size_t i = 0; i < run.size(); ++i) text += (i ? " " : "") + PrintableUtf8(ShellQuoted(run[i]));
    return text;
}

// Writes straight to out as the members arrive, so the totals have to stand behind them. Sums and
// count cover the selected members, not the whole archive.
void ListJson(const std::string& path, const LoadedArchive& l, ShownMembers& shown, std::ostream& out) {
    const Archive& a = l.archive;
    uint64_t packed = 0, expanded = 0;
    out << "{\n";
    out << "  \"file\": " << JsonString(path) << ",\n";
    out << "  \"fileSize\": " << a.fileSize << ",\n";
    out << "  \"archiveStart\": " << a.start.offset << ",\n";
    out << "  \"startRule\": \"" << RuleName(a.start.rule) << "\",\n";
    out << "  \"stub\": " << JsonString(l.stub.word) << ",\n";
    out << "  \"signature\": ";
    // The signature key is always present: null for an unsigned file, else an object whose problem
    // is null when there is nothing to report.
    if (l.stub.signedFile)
        out << "{\"offset\": " << l.stub.certificateAt << ", \"size\": " << l.stub.certificateSize
            << ", \"bytesAfter\": " << l.stub.afterSignature << ", \"problem\": "
            << (SignatureProblem(l.stub).empty() ? "null" : JsonString(SignatureProblem(l.stub))) << "},\n";
    else
        out << "null,\n";
    JsonArchiveRecord(out, a);
    out << "  \"comments\": ";
    JsonComments(out, a.comments);
    out << ",\n  \"members\": [";
    // Counts the members written; it also chooses the separator, so the first member gets a
    // newline without a comma, and it is the member count in the totals.
    uint32_t i = 0;
    shown.Each([&](const Member& m, const Joined& j) {
        const MemberHeader& h = m.header;
        packed += h.compressedSize;
        expanded += h.expandedSize;
        out << (i ? ",\n" : "\n") << "    {";
        // The ratio is null when the expanded size is zero, and for Method14, whose members have
        // no ratio of their own. Data counts as complete when the bytes present equal the
        // compressed size in the header.
        out << "\"number\": " << m.number << ", \"offset\": " << m.headerOffset << ", \"method\": " << int(h.method)
            << ", \"methodName\": \"" << MethodName(h.method) << "\", \"name\": " << JsonString(m.name)
            << ", \"path\": " << JsonString(m.storedPath) << ", \"compressedSize\": " << h.compressedSize
            << ", \"expandedSize\": " << h.expandedSize
            << ", \"ratio\": " << (h.expandedSize && h.method != Method14 ? RatioText(h.compressedSize, h.expandedSize) : "null")
            << ", \"date\": \"" << DosDateText(h.fileDate) << "\", \"time\": \"" << DosTimeText(h.fileTime)
            << "\", \"dosDate\": " << h.fileDate << ", \"dosTime\": " << h.fileTime << ", \"crc\": " << h.crc
            << ", \"dataComplete\": " << (m.dataPresent == h.compressedSize ? "true" : "false")
            << ", \"comments\": ";
        JsonComments(out, m.comments);
        JsonRecord(out, m, j);
        out << "}";
        ++i;
    });
    // With no member written the bracket closes on the same line, giving an empty array.
    out << (i == 0 ? "],\n" : "\n  ],\n");
    JsonEntries(out, a);
    out << "  \"damage\": [";
    // This i is local to the loop and hides the member count, which the totals below still read
    // unchanged.
    for (size_t i = 0; i < a.damage.size(); ++i) {
        const Damage& d = a.damage[i];
        out << (i ? ",\n" : "\n") << "    {\"area\": \"" << (d.inRecords ? "records" : "members")
            << "\", \"offset\": " << d.offset << ", \"afterMember\": " << d.afterMembers << ", \"skipped\": "
            << (d.skipped ? std::to_string(*d.skipped) : "null") << "}";
    }
    out << (a.damage.empty() ? "],\n" : "\n  ],\n");
    out << "  \"endMarker\": " << (a.endMarker ? "true" : "false") << ",\n";
    out << "  \"recordsOffset\": " << a.recordsOffset << ",\n";
    if (a.strayExtensions) out << "  \"strayExtensions\": " << a.strayExtensions << ",\n";
    out << "  \"totals\": {\"members\": " << i << ", \"compressedSize\": " << packed
        << ", \"expandedSize\": " << expanded
        << ", \"ratio\": " << (expanded ? RatioText(packed, expanded) : "null") << "}\n";
    out << "}\n";
}

// Repeats the indent after each line break inside the comment. With an indent of two spaces, a
// comment of the lines a and b prints as two lines, each set in by two. An empty comment still
// gives one line holding the indent.
void ShowComment(std::ostream& out, const std::string& indent, const std::string& text) {
    std::string shown = Printable(text, true);
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();  // the stub ends every comment's line itself
    out << indent;
    for (char c : shown) {
        out << c;
        if (c == '\n') out << indent;
    }
    out << "\n";
}

void ListText(const std::string& path, const LoadedArchive& l, ShownMembers& shown, std::ostream& out) {
    const Archive& a = l.archive;
    out << "Archive " << path << ", from offset " << a.start.offset << " (";
    switch (a.start.rule) {
        case StartRule::FieldTag: out << "stub field tag"; break;
        case StartRule::MzImage: out << "end of the MZ image"; break;
        case StartRule::Bare: out << "bare archive"; break;
    }
    out << ")\nStub: " << l.stub.word << "\n";
    if (l.stub.signedFile) {
        out << "Signed: certificate table of " << l.stub.certificateSize << " bytes at offset " << l.stub.certificateAt;
        if (const std::string problem = SignatureProblem(l.stub); !problem.empty()) out << "; " << problem;
        out << "\n";
    }
    if (a.archiveRecord) {
        const ArchiveFields& f = *a.archiveRecord;
        if (!f.run.empty()) out << "Runs: " << RunText(f.run) << "\n";
        if (f.flags & ArchiveFlagTemp) out << "Unpacks into: a private temporary folder, when no destination is given\n";
        if (f.title) out << "Title: " << PrintableUtf8(*f.title) << "\n";
        if (f.destination) out << "Default folder: " << PrintableUtf8(*f.destination) << "\n";
    }
    for (const auto& c : a.comments) {
        out << "Comment:\n";
        ShowComment(out, "  ", c);
    }
    out << "    #  Method       Packed       Size  Ratio  Date        Time      CRC   Name\n";
    uint64_t packed = 0, expanded = 0;
    size_t d = 0;
    // Prints the damage not yet shown that lies behind at most that many members. The index d
    // moves forward alone, so each entry appears once, and the entries must be ordered by
    // afterMembers.
    auto damageUpTo = [&](uint32_t members) {
        while (d < a.damage.size() && a.damage[d].afterMembers <= members) out << "  " << DamageText(a.damage[d++]) << "\n";
    };
    std::string openFile;  // the name of the file whose parts follow
    uint32_t count = 0;
    shown.Each([&](const Member& m, const Joined& j) {
        ++count;
        // Called before the member's own line: at member 5 it prints damage lying after member 4
        // or earlier, including damage next to members the selection left out.
        damageUpTo(m.number - 1);
        const MemberHeader& h = m.header;
        packed += h.compressedSize;
        expanded += h.expandedSize;
        // A solid group's members share its stream: no ratio of their own.
        const std::string ratio = h.method == Method14 ? "-" : RatioText(h.compressedSize, h.expandedSize);
        // The percent sign is added to a real ratio alone; a dash stays bare.
        out << Pad(std::to_string(m.number), 5) << "  " << Pad(MethodName(h.method), 9, true)
            << Pad(std::to_string(h.compressedSize), 11) << Pad(std::to_string(h.expandedSize), 11) << "  "
            << Pad(ratio == "-" ? "-" : ratio + "%", 6, true) << " " << DosDateText(h.fileDate) << "  "
            << DosTimeText(h.fileTime) << "  " << Hex4(h.crc) << "  " << Printable(m.storedPath + m.name, false);
        if (m.dataPresent != h.compressedSize) out << "  (data cut short)";
        out << "\n";
        // Kept for the lines of the parts that follow. Parts are shown just when their starting
        // member is, so this is the name of their own file.
        if (j.step == JoinStarts) openFile = Shown(m);
        const std::string record = RecordLine(m, j, openFile);
        if (!record.empty()) out << "       = " << record << "\n";
        for (const auto& c : m.comments) ShowComment(out, "       | ", c);
    });
    // Prints the damage behind the last member shown, which no later member's line would bring
    // out.
    damageUpTo(UINT32_MAX);
    const std::string ratio = RatioText(packed, expanded);
    out << "       " << Pad(std::to_string(count) + (count == 1 ? " member" : " members"), 9, true)
        << Pad(std::to_string(packed), 11) << Pad(std::to_string(expanded), 11) << "  "
        << (ratio == "-" ? "-" : ratio + "%") << "\n";
    TextEntries(out, a);
    if (!a.endMarker) out << "  no end marker: the member area runs to the end of the file\n";
    if (a.strayExtensions) out << "  " << a.strayExtensions << " extension record(s) for no member\n";
}

}  // namespace

// A load failure is reported before anything is written to out and gives ExitFailure. After that
// the listing is written in full, and damage shows in the exit status.
int RunList(const ListOptions& options, std::ostream& out, std::ostream& err) {
    const std::string& path = options.archive;
    LoadedArchive l;
    try {
        l = LoadArchive(path, LoadMode::Streamed);
    } catch (const std::exception& e) {
        err << "sfxtool: list: " << e.what() << "\n";
        return ExitFailure;
    }
    ShownMembers shown(l, options.select);
    if (options.json)
        ListJson(path, l, shown, out);
    else
        ListText(path, l, shown, out);
    // Read after the listing, because Each sets the flag and puts the members to the selection.
    // ReportUnmatched has its own statement, so its message is written even when damage already
    // settles the status.
    const bool faults = shown.Faults();
    const bool unmatched = shown.Chosen().ReportUnmatched(err);
    if (const std::string problem = SignatureProblem(l.stub); !problem.empty()) err << "sfxtool: warning: " << problem << "\n";
    // A signature problem is warned about in any case but changes the status when SignatureDamaged
    // holds. A pattern that matched nothing gives the same status as damage.
    return !ArchiveDamaged(l.archive) && !l.stub.SignatureDamaged() && !faults && !unmatched ? ExitOk : ExitDamaged;
}

}  // namespace sfx
