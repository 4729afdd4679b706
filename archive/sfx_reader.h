// Reader of self-extracting files (tool side). Finds where the archive
// starts, then walks it the way the stub does: member headers with the
// forward scan over damaged stretches, the extended records read in step
// with the members (one record pending, applied when its file number comes
// up), and the same numbering of members. Reads the file through a
// ByteSource, a window of it at a time: the members' data stay in the file
// until a caller asks for them.
#ifndef SFX_ARCHIVE_SFX_READER_H
#define SFX_ARCHIVE_SFX_READER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/archive_record.h"
#include "archive/byte_source.h"
#include "format/extension_record.h"
#include "format/layout.h"

namespace sfx {

struct ReaderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class StartRule {
    FieldTag,  // ArchiveStartOffset behind the stub's field tag
    MzImage,   // no tag: the end of the MZ load image (its page counts)
    Bare,      // the file is the archive itself (first byte 0x1A)
};

struct ArchiveStart {
    uint32_t offset = 0;
    StartRule rule = StartRule::Bare;
};

// Throws ReaderError when the file is none of the three kinds, or when the
// offset found lies beyond the end of the file.
ArchiveStart FindArchiveStart(const ByteSource& file);
ArchiveStart FindArchiveStart(const std::vector<uint8_t>& file);

// A damaged stretch as the walk meets it: the header (or record header) at
// offset failed its test; skipped is the number of bytes passed over up to
// the next good header, or empty when the file ended first.
struct Damage {
    bool inRecords = false;
    uint32_t afterMembers = 0;  // members accepted before the walk met it
    uint32_t offset = 0;
    std::optional<uint32_t> skipped;
};

struct Member {
    uint32_t number = 0;  // 1, 2, 3 ... in walk order
    uint32_t headerOffset = 0;
    MemberHeader header{};
    std::string name;          // the name field up to its NUL
    uint32_t dataOffset = 0;   // first data byte, right behind the header
    uint32_t dataPresent = 0;  // data bytes actually in the file (a cut file has fewer)
    std::string storedPath;    // from its path record, at most 79 bytes
    std::vector<std::string> comments;  // raw bytes, as stored
    // Its extension record as taken (extension->name is null: the name is
    // longName); empty when it has none, when only another builder's type 3
    // records stand for it, or when its record was damaged.
    std::optional<MemberExtension> extension;
    std::string longName;         // UTF-8 as stored, not yet judged
    bool recordDamaged = false;   // a damaged record, or a second one of ours
};

// A folder or link of the tree: an entry record (signature HENT), which
// holds no member data. Entries are made once every member is in place.
struct TreeEntry {
    MemberExtension record{};  // name and target are null: see the strings
    std::string name;          // UTF-8 as stored, not yet judged
    std::string target;        // the link's target text, or the hard link's file
    uint32_t afterMembers = 0; // members the walk had accepted when it met it
};

// The modification time of an extension record in seconds since 1970 UTC.
int64_t ExtensionSeconds(const MemberExtension& e);

// What the archive record (file number 0) asks of a host, copied out of it.
struct ArchiveFields {
    uint16_t flags = 0;              // ArchiveFlag... bits as stored
    std::vector<std::string> run;    // the program, then its words; empty: none
    std::optional<std::string> title;
    std::optional<std::string> destination;
};

struct Archive {
    ArchiveStart start;
    uint64_t fileSize = 0;
    std::vector<std::string> comments;  // archive comments (file number 0)
    std::vector<Member> members;  // kept by ReadArchive only
    uint32_t memberCount = 0;     // members the walk accepts
    uint64_t packedPresent = 0;   // their data bytes in the file
    std::vector<Damage> damage;   // in the order the walk meets it
    bool endMarker = false;       // the member area ended at its end marker
    uint32_t recordsOffset = 0;   // where the record list was read from
    // Extension records of ours that belong to no member: for file number 0,
    // or for a member the walk never reached.
    uint32_t strayExtensions = 0;
    std::vector<TreeEntry> entries;  // in the order they stand
    uint32_t damagedEntries = 0;     // entry records not to be trusted
    // The archive record as taken; empty when there is none or it is not to
    // be trusted (damaged, a second one, or one standing for a member: then
    // archiveRecordDamaged).
    std::optional<ArchiveFields> archiveRecord;
    bool archiveRecordDamaged = false;
};

// Walks the archive starting at start. Never throws on damaged data.
// A source that fails to read throws its std::runtime_error.
Archive ReadArchive(const ByteSource& file, const ArchiveStart& start);
Archive ReadArchive(const std::vector<uint8_t>& file, const ArchiveStart& start);

// The same walk keeping nothing per member: each member is handed to each
// (when given) with its records applied, then dropped; a holds the rest.
// Memory does not grow with the member count.
using MemberSink = std::function<void(Member&)>;
void WalkArchive(const ByteSource& file, const ArchiveStart& start, Archive& a, const MemberSink& each);
// The walk without its members (a.members stays empty) ...
Archive SurveyArchive(const ByteSource& file, const ArchiveStart& start);
// ... and the members alone, one at a time, in the same order.
void WalkMembers(const ByteSource& file, const ArchiveStart& start, const MemberSink& each);

// Name of a method for listings: "stored", "method 10" ...
std::string MethodName(uint8_t method);
bool MethodIsExpandable(uint8_t method);

}  // namespace sfx

#endif
