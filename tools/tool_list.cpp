#include "tools/tool_list.h"

#include <cstdio>
#include <stdexcept>

#include "tools/exit_status.h"
#include "tools/file_io.h"
#include "tools/text_out.h"

namespace sfx {

namespace {

const char* RuleName(StartRule r) {
    switch (r) {
        case StartRule::FieldTag: return "field-tag";
        case StartRule::MzImage: return "mz-image";
        case StartRule::Bare: return "bare";
    }
    return "?";
}

std::string Hex4(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

std::string Pad(const std::string& s, size_t width, bool left = false) {
    if (s.size() >= width) return s;
    return left ? s + std::string(width - s.size(), ' ') : std::string(width - s.size(), ' ') + s;
}

void JsonComments(std::ostream& out, const std::vector<std::string>& comments) {
    out << "[";
    for (size_t i = 0; i < comments.size(); ++i) out << (i ? ", " : "") << JsonString(comments[i]);
    out << "]";
}

void ListJson(const std::string& path, const Archive& a, std::ostream& out) {
    uint64_t packed = 0, expanded = 0;
    out << "{\n";
    out << "  \"file\": " << JsonString(path) << ",\n";
    out << "  \"fileSize\": " << a.fileSize << ",\n";
    out << "  \"archiveStart\": " << a.start.offset << ",\n";
    out << "  \"startRule\": \"" << RuleName(a.start.rule) << "\",\n";
    out << "  \"comments\": ";
    JsonComments(out, a.comments);
    out << ",\n  \"members\": [";
    for (size_t i = 0; i < a.members.size(); ++i) {
        const Member& m = a.members[i];
        const MemberHeader& h = m.header;
        packed += h.compressedSize;
        expanded += h.expandedSize;
        out << (i ? ",\n" : "\n") << "    {";
        out << "\"number\": " << m.number << ", \"offset\": " << m.headerOffset << ", \"method\": " << int(h.method)
            << ", \"methodName\": \"" << MethodName(h.method) << "\", \"name\": " << JsonString(m.name)
            << ", \"path\": " << JsonString(m.storedPath) << ", \"compressedSize\": " << h.compressedSize
            << ", \"expandedSize\": " << h.expandedSize
            << ", \"ratio\": " << (h.expandedSize ? RatioText(h.compressedSize, h.expandedSize) : "null")
            << ", \"date\": \"" << DosDateText(h.fileDate) << "\", \"time\": \"" << DosTimeText(h.fileTime)
            << "\", \"dosDate\": " << h.fileDate << ", \"dosTime\": " << h.fileTime << ", \"crc\": " << h.crc
            << ", \"dataComplete\": " << (m.dataPresent == h.compressedSize ? "true" : "false")
            << ", \"comments\": ";
        JsonComments(out, m.comments);
        out << "}";
    }
    out << (a.members.empty() ? "],\n" : "\n  ],\n");
    out << "  \"damage\": [";
    for (size_t i = 0; i < a.damage.size(); ++i) {
        const Damage& d = a.damage[i];
        out << (i ? ",\n" : "\n") << "    {\"area\": \"" << (d.inRecords ? "records" : "members")
            << "\", \"offset\": " << d.offset << ", \"afterMember\": " << d.afterMembers << ", \"skipped\": "
            << (d.skipped ? std::to_string(*d.skipped) : "null") << "}";
    }
    out << (a.damage.empty() ? "],\n" : "\n  ],\n");
    out << "  \"endMarker\": " << (a.endMarker ? "true" : "false") << ",\n";
    out << "  \"recordsOffset\": " << a.recordsOffset << ",\n";
    out << "  \"totals\": {\"members\": " << a.members.size() << ", \"compressedSize\": " << packed
        << ", \"expandedSize\": " << expanded
        << ", \"ratio\": " << (expanded ? RatioText(packed, expanded) : "null") << "}\n";
    out << "}\n";
}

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

// The stub in front of the archive, by its header: the --stub word of create.
std::string StubName(const ByteSource& source, uint32_t archiveStart) {
    if (archiveStart == 0) return "none";
    uint8_t file[20] = {};
    if (source.ReadAt(0, file, sizeof file) < 2) return "unknown";
    if (archiveStart >= 20 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F') {
        const unsigned machine = file[18] | file[19] << 8;
        if (machine == 62) return "linux-x86-64";
        if (machine == 183) return "linux-arm64";
        return "ELF for machine " + std::to_string(machine);
    }
    if (archiveStart >= 2 && file[0] == 'M' && file[1] == 'Z') return "dos";
    return "unknown";
}

void ListText(const std::string& path, const LoadedArchive& l, std::ostream& out) {
    const Archive& a = l.archive;
    out << "Archive " << path << ", from offset " << a.start.offset << " (";
    switch (a.start.rule) {
        case StartRule::FieldTag: out << "stub field tag"; break;
        case StartRule::MzImage: out << "end of the MZ image"; break;
        case StartRule::Bare: out << "bare archive"; break;
    }
    out << ")\nStub: " << StubName(*l.file, a.start.offset) << "\n";
    for (const auto& c : a.comments) {
        out << "Comment:\n";
        ShowComment(out, "  ", c);
    }
    out << "    #  Method       Packed       Size  Ratio  Date        Time      CRC   Name\n";
    uint64_t packed = 0, expanded = 0;
    size_t d = 0;
    auto damageUpTo = [&](uint32_t members) {
        while (d < a.damage.size() && a.damage[d].afterMembers <= members) out << "  " << DamageText(a.damage[d++]) << "\n";
    };
    for (const Member& m : a.members) {
        damageUpTo(m.number - 1);
        const MemberHeader& h = m.header;
        packed += h.compressedSize;
        expanded += h.expandedSize;
        const std::string ratio = RatioText(h.compressedSize, h.expandedSize);
        out << Pad(std::to_string(m.number), 5) << "  " << Pad(MethodName(h.method), 9, true)
            << Pad(std::to_string(h.compressedSize), 11) << Pad(std::to_string(h.expandedSize), 11) << "  "
            << Pad(ratio == "-" ? "-" : ratio + "%", 6, true) << " " << DosDateText(h.fileDate) << "  "
            << DosTimeText(h.fileTime) << "  " << Hex4(h.crc) << "  " << Printable(m.storedPath + m.name, false);
        if (m.dataPresent != h.compressedSize) out << "  (data cut short)";
        out << "\n";
        for (const auto& c : m.comments) ShowComment(out, "       | ", c);
    }
    damageUpTo(UINT32_MAX);
    const std::string ratio = RatioText(packed, expanded);
    out << "       " << Pad(std::to_string(a.members.size()) + (a.members.size() == 1 ? " member" : " members"), 9, true)
        << Pad(std::to_string(packed), 11) << Pad(std::to_string(expanded), 11) << "  "
        << (ratio == "-" ? "-" : ratio + "%") << "\n";
    if (!a.endMarker) out << "  no end marker: the member area runs to the end of the file\n";
}

}  // namespace

int RunList(const std::string& path, bool json, std::ostream& out, std::ostream& err,
            const MemberPatterns& select) {
    LoadedArchive l;
    try {
        l = LoadArchive(path);
    } catch (const std::exception& e) {
        err << "sfxtool: list: " << e.what() << "\n";
        return ExitFailure;
    }
    Selection selection(select);
    std::vector<Member> shown;
    for (Member& m : l.archive.members)
        if (selection.Takes(m.storedPath, m.name)) shown.push_back(std::move(m));
    l.archive.members = std::move(shown);
    const bool unmatched = selection.ReportUnmatched(err);
    if (json)
        ListJson(path, l.archive, out);
    else
        ListText(path, l, out);
    return l.archive.damage.empty() && l.archive.endMarker && !unmatched ? ExitOk : ExitDamaged;
}

}  // namespace sfx
