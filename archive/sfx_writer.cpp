#include "archive/sfx_writer.h"

#include <algorithm>
#include <cstring>

#include "format/byte_access.h"
#include "format/dos_date.h"
#include "format/extension_record.h"
#include "format/stub_fields.h"

namespace sfx {

namespace {

std::string FieldTag() {
    char t[StubTagSize];
    SpellStubTag(t);
    return std::string(t, sizeof t);
}

void Put16(Bytes& out, uint16_t v) {
    uint8_t b[2];
    Store16(b, v);
    out.insert(out.end(), b, b + 2);
}

void Put32(Bytes& out, uint32_t v) {
    uint8_t b[4];
    Store32(b, v);
    out.insert(out.end(), b, b + 4);
}

void CheckText(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos)
        throw WriterError(std::string(what) + " holds a NUL byte, which would cut it short");
}

}  // namespace

std::optional<size_t> FindStubFields(const Bytes& stub) {
    const std::string tag = FieldTag();
    auto first = std::search(stub.begin(), stub.end(), tag.begin(), tag.end());
    if (first == stub.end()) return std::nullopt;
    // Starting one byte past the first hit, not past the whole tag, is enough to find any second
    // copy.
    auto again = std::search(first + 1, stub.end(), tag.begin(), tag.end());
    if (again != stub.end()) throw WriterError("the stub image holds its field tag more than once");
    size_t at = static_cast<size_t>(first - stub.begin());
    if (at + StubFieldsSize > stub.size()) throw WriterError("the stub image ends inside its fields");
    return at;
}

void PatchStubFields(Bytes& image, size_t tagOffset, uint32_t archiveStart,
                     const std::string& ownFileName) {
    if (ownFileName.size() >= StubOwnNameSize) throw WriterError("own file name is longer than 12 characters");
    Store32(image.data() + tagOffset + StubStartOffsetAt, archiveStart);
    uint8_t* name = image.data() + tagOffset + StubOwnNameAt;
    for (size_t i = 0; i < StubOwnNameSize; ++i) name[i] = i < ownFileName.size() ? static_cast<uint8_t>(ownFileName[i]) : 0;
}

MemberHeader MakeMemberHeader(const MemberPlan& m) {
    MemberHeader h;
    // AppendMemberHeader copies the struct's raw bytes into the file, so name bytes left unused
    // must be zero, not stack contents.
    std::memset(&h, 0, sizeof h);
    h.marker = MemberMarker;
    h.method = m.method;
    std::memcpy(h.name, m.name.data(), std::min<size_t>(m.name.size(), 12));
    h.compressedSize = static_cast<uint32_t>(m.data.size());
    h.fileDate = m.fileDate;
    h.fileTime = m.fileTime;
    h.crc = m.crc;
    h.expandedSize = m.expandedSize;
    return h;
}

// The struct's memory layout is the file format here: reordering or resizing a field of
// MemberHeader changes the archive.
void AppendMemberHeader(Bytes& out, const MemberHeader& h) {
    const auto* p = reinterpret_cast<const uint8_t*>(&h);
    out.insert(out.end(), p, p + sizeof h);
}

void AppendEndMarker(Bytes& out) {
    out.push_back(MemberMarker);
    out.push_back(MethodEndMarker);
}

namespace {

// The length alone delimits the data, no terminator is stored. "AB" for file 1 gives marker, type,
// 01 00, 02 00 00 00, 41 42.
template <typename Data>
void AppendRecordOf(Bytes& out, uint8_t type, uint16_t fileNumber, const Data& data) {
    out.push_back(RecordMarker);
    out.push_back(type);
    Put16(out, fileNumber);
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

void AppendRecord(Bytes& out, uint8_t type, uint16_t fileNumber, const std::string& data) {
    AppendRecordOf(out, type, fileNumber, data);
}

void AppendRecord(Bytes& out, uint8_t type, uint16_t fileNumber, const Bytes& data) {
    AppendRecordOf(out, type, fileNumber, data);
}

// Two bytes only: unlike a record, it carries no file number and no length.
void AppendEndOfList(Bytes& out) {
    out.push_back(RecordMarker);
    out.push_back(RecordEndOfList);
}

uint16_t PackDosDate(int year, int month, int day) {
    return static_cast<uint16_t>(PackDosMoment(year, month, day, 0, 0, 0) >> 16);
}

uint16_t PackDosTime(int hour, int minute, int second) {
    return static_cast<uint16_t>(PackDosMoment(1980, 1, 1, hour, minute, second));
}

namespace {

void CheckExtension(const Bytes& extension, const std::string& name) {
    // AppendRecordOf stores the length in 32 bits, so a larger size would be cut silently.
    if (extension.size() > 0xFFFFFFFFu) throw WriterError("member " + name + ": extension record too large");
}

void CheckMember(const MemberPlan& m) {
    if (m.name.empty() || m.name.size() > 12)
        throw WriterError("member name '" + m.name + "' is not 1 to 12 characters");
    CheckText(m.name, "a member name");
    if (m.data.size() > MaxCompressedSize) throw WriterError("member " + m.name + ": stored data too large");
    if (m.expandedSize > MaxExpandedSize) throw WriterError("member " + m.name + " is larger than 30,081,023 bytes");
    if (m.storedPath.size() > StoredPathMax)
        throw WriterError("member " + m.name + ": stored path longer than 79 bytes");
    CheckText(m.storedPath, "a stored path");
    if (m.extension) CheckExtension(*m.extension, m.name);
    if (m.comment) CheckText(*m.comment, "a member comment");
}

// Members beyond 65534 get no path or comment record (a record's file
// number is 16 bits): their extension record, as a far record, carries
// their long name, path and all.
void CheckCount(size_t members, const MemberPlan& m) {
    if (members <= LastRecordFileNumber) return;
    if (m.comment) throw WriterError("member " + m.name + ": no comment can reach a member beyond the 65,534th");
    if (!m.storedPath.empty() && !m.extension)
        throw WriterError("member " + m.name + ": no stored path can reach a member beyond the 65,534th");
}

// A member's HOST record as the far record of member number.
Bytes FarRecord(const Bytes& host, size_t number) {
    static const uint8_t host4[4] = {'H', 'O', 'S', 'T'};
    if (host.size() < 5 || !std::equal(host4, host4 + 4, host.begin())) return host;
    Bytes far = host;
    // The check, when there is one, is the last field and covers the rest:
    // it is made again behind the member number.
    const size_t n0 = far.size();
    const bool checked = n0 >= 5 + RecordCheckSize && far[n0 - RecordCheckSize] == FieldCheck &&
                         far[n0 - RecordCheckSize + 1] == 4 && far[n0 - RecordCheckSize + 2] == 0;
    if (checked) far.resize(n0 - RecordCheckSize);
    std::copy(FarSignature, FarSignature + 4, far.begin());
    const uint32_t n = static_cast<uint32_t>(number);
    const uint8_t field[7] = {FieldMember, 4, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    far.insert(far.end(), field, field + 7);
    if (checked) {
        const size_t length = far.size();
        far.resize(length + RecordCheckSize);
        AppendRecordCheck(far.data(), static_cast<uint32_t>(length));
    }
    return far;
}

}  // namespace

Bytes BuildSelfExtractor(const ArchivePlan& plan) {
    for (size_t k = 0; k < plan.members.size(); ++k) CheckCount(k + 1, plan.members[k]);
    if (plan.comment) CheckText(*plan.comment, "the archive comment");
    for (const auto& m : plan.members) CheckMember(m);

    Bytes out;
    SfxWriter writer([&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }, plan.stub,
                     plan.ownFileName, plan.comment, plan.fieldTags);
    if (plan.archiveRecord) writer.SetArchiveExtension(*plan.archiveRecord);
    for (const auto& m : plan.members) writer.AddMember(m);
    for (const auto& e : plan.entries) writer.AddEntry(e);
    writer.Finish();
    return out;
}

SfxWriter::SfxWriter(Sink sink, const Bytes& stub, const std::string& ownFileName,
                     const std::optional<std::string>& comment, const std::vector<size_t>& fieldTags)
    : sink_(std::move(sink)), comment_(comment) {
    if (comment_) CheckText(*comment_, "the archive comment");
    if (stub.empty()) return;
    // Patched in a copy, so the caller's stub stays as it was.
    Bytes image = stub;
    std::vector<size_t> tags = fieldTags;
    if (tags.empty()) {
        auto at = FindStubFields(image);
        if (!at) throw WriterError("the stub image holds no field tag");
        tags.push_back(*at);
    }
    // An image for two systems holds one set of fields per stub, each
    // filled in alike.
    const std::string tag = FieldTag();
    for (const size_t at : tags) {
        if (at + StubFieldsSize > image.size() || !std::equal(tag.begin(), tag.end(), image.begin() + at))
            throw WriterError("no field tag where the stub's fields are said to stand");
        // The first member header follows the stub directly, so its offset is the image size: a
        // 40,000-byte stub stores 40 9C 00 00.
        PatchStubFields(image, at, static_cast<uint32_t>(image.size()), ownFileName);
    }
    Put(image);
}

void SfxWriter::AddMember(const MemberPlan& m) {
    CheckCount(records_.size() + 1, m);
    CheckMember(m);
    Bytes header;
    AppendMemberHeader(header, MakeMemberHeader(m));
    Put(header);
    Put(m.data);
    records_.Add(m);
}

void SfxWriter::SetExtension(size_t member, const Bytes& extension) {
    if (member >= records_.size()) throw WriterError("extension record for a member not yet added");
    CheckExtension(extension, std::to_string(member + 1));
    records_.SetExtension(member, extension);
}

void SfxWriter::AddEntry(const Bytes& entry) {
    CheckExtension(entry, "entry");
    entries_.push_back(entry);
}

void SfxWriter::SetArchiveExtension(const Bytes& record) {
    CheckExtension(record, "0");
    archiveRecord_ = record;
}

constexpr size_t RecordPieceBytes = 1 << 20;

namespace {

constexpr size_t HeldChunkBytes = 1 << 20;
constexpr uint8_t HeldExtension = 1, HeldComment = 2;

void HoldPart(Bytes& chunk, const uint8_t* data, size_t size) {
    const uint32_t n = static_cast<uint32_t>(size);
    for (int k = 0; k < 4; ++k) chunk.push_back(static_cast<uint8_t>(n >> (8 * k)));
    chunk.insert(chunk.end(), data, data + size);
}

// The part at p, and p behind it.
const uint8_t* HeldPart(const uint8_t*& p, uint32_t* size) {
    *size = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
            static_cast<uint32_t>(p[3]) << 24;
    const uint8_t* data = p + 4;
    p = data + *size;
    return data;
}

}  // namespace

void SfxWriter::HeldRecords::Add(const MemberPlan& m) {
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    const size_t need = 13 + m.storedPath.size() + (m.extension ? m.extension->size() : 0) +
                        (m.comment ? m.comment->size() : 0);
    if (chunks_.empty() || chunks_.back().size() + need > chunks_.back().capacity()) {
        chunks_.emplace_back();
        chunks_.back().reserve(std::max(need, HeldChunkBytes));
    }
    Bytes& chunk = chunks_.back();
    at_.push_back(static_cast<uint64_t>(chunks_.size() - 1) << 32 | chunk.size());
    chunk.push_back(static_cast<uint8_t>((m.extension ? HeldExtension : 0) | (m.comment ? HeldComment : 0)));
    HoldPart(chunk, bytes(m.storedPath), m.storedPath.size());
    if (m.extension) HoldPart(chunk, m.extension->data(), m.extension->size());
    if (m.comment) HoldPart(chunk, bytes(*m.comment), m.comment->size());
}

void SfxWriter::HeldRecords::Get(size_t member, Records& r) const {
    const uint64_t at = at_[member];
    const uint8_t* p = chunks_[at >> 32].data() + static_cast<uint32_t>(at);
    const uint8_t has = *p++;
    uint32_t size = 0;
    const uint8_t* data = HeldPart(p, &size);
    r.storedPath.assign(reinterpret_cast<const char*>(data), size);
    r.extension.reset();
    r.comment.reset();
    if (has & HeldExtension) {
        data = HeldPart(p, &size);
        r.extension.emplace(data, data + size);
    }
    if (has & HeldComment) {
        data = HeldPart(p, &size);
        r.comment.emplace(reinterpret_cast<const char*>(data), size);
    }
    const auto later = later_.find(member);
    if (later != later_.end()) r.extension = later->second;
}

void SfxWriter::Finish() {
    Bytes out;
    AppendEndMarker(out);
    // Before the comment, so that a stub knows what the archive asks of it
    // by the time it shows the comment and asks "Continue?".
    if (archiveRecord_) AppendRecord(out, RecordExtension, 0, *archiveRecord_);
    if (comment_) AppendRecord(out, RecordComment, 0, *comment_);
    for (const Bytes& e : entries_) AppendRecord(out, RecordExtension, 0, e);
    Records r;
    for (size_t k = 0; k < records_.size(); ++k) {
        // Written a piece at a time: a million members' records are some
        // hundred MB, which need not be in memory at once.
        if (out.size() >= RecordPieceBytes) {
            Put(out);
            out.clear();
        }
        records_.Get(k, r);
        if (k + 1 > LastRecordFileNumber) {
            if (r.extension)
                AppendRecord(out, RecordExtension, LastRecordFileNumber, FarRecord(*r.extension, k + 1));
            continue;
        }
        const auto number = static_cast<uint16_t>(k + 1);
        AppendRecord(out, RecordPath, number, r.storedPath);
        if (r.extension) AppendRecord(out, RecordExtension, number, *r.extension);
        if (r.comment) AppendRecord(out, RecordComment, number, *r.comment);
    }
    AppendEndOfList(out);
    Put(out);
}

void SfxWriter::Put(const Bytes& bytes) {
    if (!bytes.empty()) sink_(bytes.data(), bytes.size());
    // Reached only when the sink returns, so bytes of a failed write are not counted.
    written_ += bytes.size();
}

}  // namespace sfx
