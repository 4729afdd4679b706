#include "tools/archive_loader.h"

#include <stdexcept>

#include "tools/file_io.h"

namespace sfx {

std::string DamageText(const Damage& d) {
    std::string s = std::string("bad ") + (d.inRecords ? "record" : "archive") + " header at offset " +
                    std::to_string(d.offset);
    if (d.skipped)
        s += ": skipped " + std::to_string(*d.skipped) + " bytes";
    else
        s += ": nothing readable behind it";
    return s;
}

LoadedArchive LoadArchive(const std::string& path, LoadMode mode) {
    LoadedArchive l;
    l.file = std::make_unique<FileSource>(path);
    if (l.file->Size() > 0xFFFFFFFFull) throw std::runtime_error(path + ": larger than 4 GiB");
    try {
        const ArchiveStart start = FindArchiveStart(*l.file);
        l.archive = mode == LoadMode::Streamed ? SurveyArchive(*l.file, start) : ReadArchive(*l.file, start);
        l.stub = DescribeStub(*l.file, l.archive.start.offset);
    } catch (const ReaderError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    return l;
}

void ReportDamage(const Archive& a, std::ostream& err) {
    for (const auto& d : a.damage) err << "sfxtool: warning: " << DamageText(d) << "\n";
    if (!a.endMarker) err << "sfxtool: warning: no end marker; the archive is cut short\n";
    if (a.strayExtensions)
        err << "sfxtool: warning: " << a.strayExtensions << " extension record"
            << (a.strayExtensions == 1 ? "" : "s") << " for no member\n";
    if (a.damagedEntries)
        err << "sfxtool: warning: " << a.damagedEntries << " damaged folder or link record"
            << (a.damagedEntries == 1 ? "" : "s") << "; passed over\n";
    if (a.archiveRecordDamaged) err << "sfxtool: warning: the archive record is damaged or misplaced\n";
}

bool ArchiveDamaged(const Archive& a) {
    return !a.damage.empty() || !a.endMarker || a.strayExtensions || a.archiveRecordDamaged || a.damagedEntries;
}

uint64_t TotalPacked(const Archive& a) { return a.packedPresent; }

void ForEachMember(const LoadedArchive& l, const MemberSink& each) { WalkMembers(*l.file, l.archive.start, each); }

}  // namespace sfx
