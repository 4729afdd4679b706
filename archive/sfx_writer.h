// Builder of self-extracting files (tool side: uses the standard library).
// Writes the stub with its fields patched, each member header and its data,
// the end marker, the extended records in file-number order and the end of
// the list, either whole into memory or front to back into a sink, one
// member at a time. A member's records stand in the order path, extension,
// comment. Low-level appenders are public so that tests can build
// damaged or unusual archives byte by byte.
#ifndef SFX_ARCHIVE_SFX_WRITER_H
#define SFX_ARCHIVE_SFX_WRITER_H

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/layout.h"

namespace sfx {

using Bytes = std::vector<uint8_t>;

struct WriterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct MemberPlan {
    std::string name;          // 8.3 name as stored, at most 12 characters
    uint8_t method = MethodStored;
    Bytes data;                // the member's data as stored (compressed or not)
    uint32_t expandedSize = 0;
    uint16_t crc = 0;          // CRC-16 of the expanded bytes
    uint16_t fileDate = 0;
    uint16_t fileTime = 0;
    std::string storedPath;    // empty or relative, ending in a backslash
    // The data of its extension record (type 3), as BuildExtension makes it
    // or any bytes at all: the writer does not judge them.
    std::optional<Bytes> extension;
    std::optional<std::string> comment;
};

struct ArchivePlan {
    Bytes stub;                // empty: a bare archive (ArchiveStartOffset 0)
    std::string ownFileName;   // 8.3 name for the stub's OwnFileName field
    // Where the stub's field tags stand, each filled in alike; empty: found
    // by the tag, which must then occur once (an image for two systems
    // holds one per stub).
    std::vector<size_t> fieldTags;
    std::optional<std::string> comment;
    // The data of the archive record (type 3 for file number 0, written
    // before the archive comment), as BuildArchiveRecord makes it.
    std::optional<Bytes> archiveRecord;
    std::vector<MemberPlan> members;
    // Entry records (folders and links: ParseEntry's kind of data), written
    // with file number 0.
    std::vector<Bytes> entries;
};

// The offset of the 16-byte field tag in a stub image; nullopt when absent.
// Throws WriterError when the tag occurs more than once.
std::optional<size_t> FindStubFields(const Bytes& stub);

// Patches ArchiveStartOffset and OwnFileName behind the tag at tagOffset.
void PatchStubFields(Bytes& image, size_t tagOffset, uint32_t archiveStart,
                     const std::string& ownFileName);

void AppendMemberHeader(Bytes& out, const MemberHeader& header);
MemberHeader MakeMemberHeader(const MemberPlan& member);
void AppendEndMarker(Bytes& out);
void AppendRecord(Bytes& out, uint8_t type, uint16_t fileNumber, const std::string& data);
void AppendRecord(Bytes& out, uint8_t type, uint16_t fileNumber, const Bytes& data);
void AppendEndOfList(Bytes& out);

// Packs a calendar date and time into DOS form (seconds rounded down to 2).
uint16_t PackDosDate(int year, int month, int day);
uint16_t PackDosTime(int hour, int minute, int second);

// The whole file. Throws WriterError for anything the stub would treat as
// damaged (sizes over the limits, NUL in a comment, a path over 79 bytes,
// a comment for a member beyond the 65,534th, a bad name) before producing
// any byte. Members beyond the 65,534th get far records (format/extension_record.h).
Bytes BuildSelfExtractor(const ArchivePlan& plan);

// The same file written front to back: the stub when constructed, each
// member's header and data as it is added (nothing of its data is kept),
// and the end marker and the records at Finish. Each step checks what it
// is given as BuildSelfExtractor does and throws WriterError before it
// writes a byte of it; the sink's own exceptions pass through.
class SfxWriter {
public:
    using Sink = std::function<void(const uint8_t* data, size_t size)>;
    // fieldTags: where the stub's field tags stand (empty: found by the tag,
    // which must then occur once).
    SfxWriter(Sink sink, const Bytes& stub, const std::string& ownFileName,
              const std::optional<std::string>& comment, const std::vector<size_t>& fieldTags = {});
    void AddMember(const MemberPlan& member);
    // The records are written at Finish, so a member's extension record may
    // be given after its data: the first part of a large file learns the
    // whole file's CRC-32 only when its last part has been read. member:
    // 0 for the first member added.
    void SetExtension(size_t member, const Bytes& extension);
    // An entry record (a folder or link), kept for Finish: the entries stand
    // with file number 0, behind the archive comment, where no member's
    // record stands (a reader that keeps one record of a member's in hand
    // must not meet another one behind it).
    void AddEntry(const Bytes& entry);
    // The archive record (file number 0), written before the archive comment.
    void SetArchiveExtension(const Bytes& record);
    void Finish();
    uint64_t Written() const { return written_; }

private:
    void Put(const Bytes& bytes);
    Sink sink_;
    std::optional<std::string> comment_;
    std::optional<Bytes> archiveRecord_;
    struct Records {
        std::string storedPath;
        std::optional<Bytes> extension;
        std::optional<std::string> comment;
    };
    // Every member's records from AddMember to Finish, packed: a million
    // members are held at some 80 bytes each where a Records apiece cost
    // some 250. Chunks of about 1 MB (never moved as they fill), each
    // member's path, extension and comment in one as a 32-bit length
    // (0xFFFFFFFF: none) and the bytes; an extension set later stands beside.
    class HeldRecords {
    public:
        void Add(const MemberPlan& m);
        size_t size() const { return at_.size(); }
        void SetExtension(size_t member, const Bytes& extension) { later_[member] = extension; }
        void Get(size_t member, Records& r) const;

    private:
        std::vector<Bytes> chunks_;
        std::vector<uint64_t> at_;  // chunk << 32 | offset
        std::map<size_t, Bytes> later_;
    };
    HeldRecords records_;
    std::vector<Bytes> entries_;
    uint64_t written_ = 0;
};

}  // namespace sfx

#endif
