#include "archive/sfx_reader.h"

#include <algorithm>
#include <cstring>

#include "format/byte_access.h"
#include "format/mz_header.h"
#include "format/stub_fields.h"

namespace sfx {

namespace {

using Bytes = std::vector<uint8_t>;

std::string FieldTag() {
    char t[StubTagSize];
    SpellStubTag(t);
    return std::string(t, sizeof t);
}

// A read position over the file that behaves like the stub's handle: reads
// past the end return fewer bytes, seeks anywhere are allowed. Small reads
// (headers, the byte scan over damage) come from a window of the file.
struct Cursor {
    static constexpr size_t WindowSize = 1 << 16;

    Cursor(const ByteSource& f, uint64_t at) : file(f), size(f.Size()), pos(at) {}
    Cursor(const Cursor& other) : file(other.file), size(other.size), pos(other.pos) {}

    const ByteSource& file;
    const uint64_t size;
    uint64_t pos = 0;

    size_t Read(void* to, size_t count) {
        auto* out = static_cast<uint8_t*>(to);
        size_t done = 0;
        while (done < count && pos < size) {
            if (pos >= windowStart_ && pos < windowStart_ + windowLength_) {
                const size_t at = static_cast<size_t>(pos - windowStart_);
                const size_t n = std::min(count - done, windowLength_ - at);
                std::memcpy(out + done, window_.data() + at, n);
                done += n;
                pos += n;
            } else if (count - done >= WindowSize) {
                const size_t n = file.ReadAt(pos, out + done, count - done);
                done += n;
                pos += n;
                if (n == 0) break;
            } else {
                window_.resize(WindowSize);
                windowStart_ = pos;
                windowLength_ = file.ReadAt(pos, window_.data(), WindowSize);
                if (windowLength_ == 0) break;
            }
        }
        return done;
    }
    bool ReadByte(uint8_t& b) { return Read(&b, 1) == 1; }

private:
    std::vector<uint8_t> window_;
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;
};

void ResetHeader(MemberHeader& h) {
    std::memset(&h, 0xFF, sizeof h);
    h.marker = 0x00;
}

// Reads the member header at the cursor, resynchronising over damage.
// Returns true for a member, false at the end marker or the end of the file.
bool ReadMemberHeader(Cursor& c, MemberHeader& h, uint64_t& mark, uint32_t accepted, std::vector<Damage>& damage) {
    mark = c.pos + 1;
    ResetHeader(h);
    c.Read(&h, sizeof h);
    if (HeaderIsValid(h)) return h.method != MethodEndMarker;

    Damage d;
    d.afterMembers = accepted;
    d.offset = static_cast<uint32_t>(mark - 1);
    const uint64_t scanStart = mark;
    c.pos = scanStart;
    for (;;) {
        uint8_t b;
        if (!c.ReadByte(b)) {
            damage.push_back(d);
            return false;
        }
        if (b != MemberMarker) continue;
        mark = c.pos;
        ResetHeader(h);
        h.marker = MemberMarker;
        c.Read(reinterpret_cast<uint8_t*>(&h) + 1, sizeof h - 1);
        if (!HeaderIsValid(h)) {
            c.pos = mark;
            continue;
        }
        d.skipped = static_cast<uint32_t>(mark - scanStart);
        damage.push_back(d);
        return h.method != MethodEndMarker;
    }
}

// The record list, one record pending at a time.
class RecordList {
public:
    RecordList(Cursor c, Archive& a) : c_(c), a_(a) { Next(); }

    // The file number whose records are being applied; damage met while
    // reading them shows up just before that member.
    uint32_t applying = 0;

    bool Pending() const { return pending_; }
    uint16_t Number() const { return pending_ ? h_.fileNumber : 0xFFFF; }
    bool PendingIsExtension() const { return pending_ && h_.type == RecordExtension; }

    // Whether the record whose data starts here opens as one of ours (a
    // member's, an entry's, a far member's or the archive's), judged by the
    // first five bytes from here as the stub judges them.
    bool OpensAsOurs() {
        uint8_t p[ExtensionPreambleSize];
        const uint64_t start = c_.pos;
        const size_t got = c_.Read(p, sizeof p);
        c_.pos = start;
        if (got != sizeof p) return false;
        return ExtensionOpensWith(p, sizeof p, ExtensionSignature, ExtensionVersion) ||
               ExtensionOpensWith(p, sizeof p, EntrySignature, ExtensionVersion) ||
               ExtensionOpensWith(p, sizeof p, FarSignature, ExtensionVersion) ||
               ExtensionOpensWith(p, sizeof p, ArchiveRecordSignature, ArchiveRecordVersion);
    }

    // The pending record is a far record (of a member beyond 65534).
    bool PendingIsFar() {
        if (!pending_ || h_.type != RecordExtension || h_.fileNumber != LastRecordFileNumber) return false;
        uint8_t preamble[ExtensionPreambleSize];
        const uint64_t start = c_.pos;
        const size_t got = c_.Read(preamble, sizeof preamble);
        c_.pos = start;
        return ExtensionOpensWith(preamble, static_cast<uint32_t>(got), FarSignature, ExtensionVersion);
    }

    // Takes the pending far record for m when it is m's (false, and it stays
    // pending, when it is a later member's); one for a member gone by is
    // counted as stray.
    bool ApplyFar(Member& m) {
        const uint64_t start = c_.pos;
        const uint32_t want = std::min<uint32_t>(h_.length, ExtensionRecordMax);
        std::vector<uint8_t> data(want);
        const size_t got = c_.Read(data.data(), want);
        MemberExtension e{};
        ExtensionVerdict v = ParseFarExtension(data.data(), got == want ? h_.length : static_cast<uint32_t>(got), &e);
        if (v == ExtensionTaken && got < want) v = ExtensionDamaged;
        if (v == ExtensionTaken && e.member > m.number) {
            c_.pos = start;
            return false;
        }
        if (v == ExtensionDamaged || e.member < m.number) {
            ++a_.strayExtensions;
        } else if (m.extension || m.recordDamaged) {
            m.recordDamaged = true;
            m.extension.reset();
            m.longName.clear();
        } else {
            if (e.has & HasName) m.longName.assign(reinterpret_cast<const char*>(e.name), e.nameLength);
            e.name = nullptr;
            e.has &= ~static_cast<uint32_t>(HasMember);
            CompleteWhole(&e, m.header.expandedSize);
            m.extension = e;
        }
        c_.pos = start + h_.length;
        Next();
        return true;
    }

    // Applies the pending record to comments / path (or, for an extension
    // record, to the member m) and reads the next one.
    void Apply(std::vector<std::string>& comments, std::string* path, Member* m = nullptr) {
        if (h_.type == RecordComment) {
            std::string text(static_cast<size_t>(std::min<uint64_t>(h_.length, Left())), '\0');
            c_.Read(text.data(), text.size());
            comments.push_back(std::move(text));
        } else if (h_.type == RecordExtension) {
            const uint64_t start = c_.pos;
            TakeExtension(m);
            c_.pos = start + h_.length;
        } else {
            const uint64_t start = c_.pos;
            char buf[StoredPathMax + 1] = {};
            const size_t n = c_.Read(buf, std::min<uint32_t>(h_.length, StoredPathMax));
            buf[n] = 0;
            if (path) *path = buf;  // the path ends at its first NUL, as the stub sees it
            c_.pos = start + h_.length;
        }
        Next();
    }

    // Past the walk and past what a stub that skips type 3 reads: each
    // extension record of ours left is counted as stray; the rest is read
    // only as far as it is whole, and its damage says nothing.
    void CountLeftQuietly() {
        while (pending_) {
            const uint64_t start = c_.pos;
            if (h_.type == RecordExtension) TakeExtension(nullptr);
            c_.pos = start + h_.length;
            if (c_.Read(&h_, sizeof h_) < sizeof h_ || h_.marker != RecordMarker || h_.type == RecordEndOfList)
                pending_ = false;
        }
    }

private:
    // Judges the pending extension record for m (null: for no member). A
    // record longer than a reader takes is judged by its preamble alone;
    // one cut off by the end of the file is damaged.
    void TakeExtension(Member* m) {
        const uint32_t want = std::min<uint32_t>(h_.length, ExtensionRecordMax);
        std::vector<uint8_t> data(want);
        const size_t got = c_.Read(data.data(), want);
        if (ExtensionOpensWith(data.data(), static_cast<uint32_t>(got), ArchiveRecordSignature,
                               ArchiveRecordVersion)) {
            TakeArchiveRecord(data.data(), got == want ? h_.length : static_cast<uint32_t>(got), got == want);
            return;
        }
        MemberExtension e{};
        const uint32_t length = got == want ? h_.length : static_cast<uint32_t>(got);
        ExtensionVerdict v = ParseExtension(data.data(), length, &e);
        if (v == ExtensionTaken && got < want) v = ExtensionDamaged;
        if (v == ExtensionForeign) {
            TakeEntry(data.data(), length, got < want);
            return;
        }
        if (!m) {
            ++a_.strayExtensions;
            return;
        }
        // Two records of ours for one member: neither is to be trusted.
        if (v == ExtensionDamaged || m->extension || m->recordDamaged) {
            m->recordDamaged = true;
            m->extension.reset();
            m->longName.clear();
            return;
        }
        if (e.has & HasName) m->longName.assign(reinterpret_cast<const char*>(e.name), e.nameLength);
        e.name = nullptr;
        CompleteWhole(&e, m->header.expandedSize);
        m->extension = e;
    }

    // An entry record (a folder or link) wherever it stands.
    void TakeEntry(const uint8_t* data, uint32_t length, bool cut) {
        MemberExtension e{};
        ExtensionVerdict v = ParseEntry(data, length, &e);
        if (v == ExtensionForeign) {
            // A far record that no member took.
            if (ParseFarExtension(data, length, &e) != ExtensionForeign) ++a_.strayExtensions;
            return;
        }
        if (v == ExtensionDamaged || cut) {
            ++a_.damagedEntries;
            return;
        }
        TreeEntry t;
        t.name.assign(reinterpret_cast<const char*>(e.name), e.nameLength);
        if (e.has & HasTarget) t.target.assign(reinterpret_cast<const char*>(e.target), e.targetLength);
        e.name = nullptr;
        e.target = nullptr;
        t.record = e;
        t.afterMembers = applying ? applying - 1 : 0;
        a_.entries.push_back(std::move(t));
    }

    // The archive record is taken once, for file number 0 alone, as the
    // stub takes it.
    void TakeArchiveRecord(const uint8_t* data, uint32_t length, bool whole) {
        ArchiveExtension x{};
        const bool first = applying == 0 && !a_.archiveRecord && !a_.archiveRecordDamaged;
        if (first && whole && ParseArchiveRecord(data, length, &x) == ExtensionTaken) {
            ArchiveFields f;
            if (x.has & HasArchiveFlags) f.flags = x.flags;
            uint16_t at = 0;
            const uint8_t* word = nullptr;
            uint16_t n = 0;
            while (NextRunWord(x, &at, &word, &n)) f.run.emplace_back(reinterpret_cast<const char*>(word), n);
            if (x.has & HasArchiveTitle) f.title.emplace(reinterpret_cast<const char*>(x.title), x.titleLength);
            if (x.has & HasArchiveDestination)
                f.destination.emplace(reinterpret_cast<const char*>(x.destination), x.destinationLength);
            a_.archiveRecord = std::move(f);
            return;
        }
        a_.archiveRecord.reset();
        a_.archiveRecordDamaged = true;
    }

    uint64_t Left() const { return c_.pos < c_.size ? c_.size - c_.pos : 0; }

    void End() { pending_ = false; }

    // A candidate found by the scan is taken on the stub's terms.
    bool Acceptable() const {
        return RecordCandidateIsValid(h_, static_cast<uint16_t>(applying > 0xFFFF ? 0xFFFF : applying));
    }

    void Next() {
        for (;;) {
            uint64_t mark = c_.pos + 1;
            if (c_.Read(&h_, sizeof h_) < sizeof h_) return End();
            if (h_.marker != RecordMarker) {
                Damage d;
                d.inRecords = true;
                d.afterMembers = applying ? applying - 1 : 0;
                d.offset = static_cast<uint32_t>(mark - 1);
                const uint64_t scanStart = mark;
                c_.pos = scanStart;
                for (;;) {
                    uint8_t b;
                    if (!c_.ReadByte(b)) {
                        a_.damage.push_back(d);
                        return End();
                    }
                    if (b != RecordMarker) continue;
                    mark = c_.pos;
                    if (c_.Read(reinterpret_cast<uint8_t*>(&h_) + 1, sizeof h_ - 1) < sizeof h_ - 1) {
                        a_.damage.push_back(d);
                        return End();
                    }
                    h_.marker = RecordMarker;
                    if (Acceptable()) break;
                    c_.pos = mark;
                }
                d.skipped = static_cast<uint32_t>(mark - scanStart);
                a_.damage.push_back(d);
            }
            if (h_.type == RecordEndOfList) return End();
            if (h_.type == RecordComment || h_.type == RecordPath) {
                pending_ = true;
                return;
            }
            const uint64_t start = c_.pos;
            // One for a member that has gone by (records out of order) is
            // judged here; it must not hold up the records behind it, which
            // a stub that skips type 3 reads on.
            if (h_.type == RecordExtension) {
                // Past member 65534 the far records stand with its number.
                if (h_.fileNumber == LastRecordFileNumber) {
                    pending_ = true;
                    return;
                }
                if (h_.fileNumber < applying) {
                    TakeExtension(nullptr);
                } else if (OpensAsOurs()) {
                    pending_ = true;
                    return;
                }
                // Another builder's is passed over here, as the stub passes
                // it over: pending, it would hold up the records behind it.
            }
            c_.pos = start + h_.length;
        }
    }

    Cursor c_;
    Archive& a_;
    ExtRecordHeader h_{};
    bool pending_ = false;
};

// The first place where tag stands in the file, read 1 MiB at a time.
std::optional<uint64_t> FindTag(const ByteSource& file, const std::string& tag) {
    std::vector<uint8_t> piece;
    const size_t step = 1 << 20;
    for (uint64_t at = 0; at < file.Size(); at += step) {
        piece.resize(step + tag.size() - 1);
        piece.resize(file.ReadAt(at, piece.data(), piece.size()));
        auto found = std::search(piece.begin(), piece.end(), tag.begin(), tag.end());
        if (found != piece.end()) return at + static_cast<uint64_t>(found - piece.begin());
        if (piece.size() < step + tag.size() - 1) break;
    }
    return std::nullopt;
}

}  // namespace

ArchiveStart FindArchiveStart(const ByteSource& file) {
    ArchiveStart s;
    const std::string tag = FieldTag();
    const uint64_t size = file.Size();
    uint8_t head[6] = {};
    const size_t headSize = file.ReadAt(0, head, sizeof head);
    // A bare archive first: no stub image begins with 0x1A, while a bare
    // archive may well hold a stub image (and its tag) as a member.
    if (headSize > 0 && head[0] == MemberMarker) {
        s.offset = 0;
        s.rule = StartRule::Bare;
        return s;
    }
    if (const auto at = FindTag(file, tag)) {
        const uint64_t p = *at + StubStartOffsetAt;
        uint8_t field[4];
        if (p + 4 > size || file.ReadAt(p, field, 4) != 4)
            throw ReaderError("the stub's fields are cut off by the end of the file");
        s.offset = Load32(field);
        s.rule = StartRule::FieldTag;
        // A builder always writes the stub's length here; 0 is a stub image
        // whose fields were never filled in, with no archive behind it.
        if (s.offset == 0) throw ReaderError("a stub image with no archive behind it (its fields are not filled in)");
    } else if (headSize >= 6 && head[0] == 'M' && head[1] == 'Z') {
        uint32_t end = 0;
        if (!MzLoadImageEnd(head, end)) throw ReaderError("the MZ header's page counts are not valid");
        s.offset = end;
        s.rule = StartRule::MzImage;
        if (s.offset == size) throw ReaderError("a DOS executable with nothing behind its load image");
    } else {
        throw ReaderError("not a self-extracting file: no stub field tag, no MZ header, no archive");
    }
    if (s.offset > size)
        throw ReaderError("the archive would start at offset " + std::to_string(s.offset) +
                          ", beyond the end of the file");
    return s;
}

ArchiveStart FindArchiveStart(const Bytes& file) { return FindArchiveStart(MemorySource(file)); }

Archive ReadArchive(const Bytes& file, const ArchiveStart& start) { return ReadArchive(MemorySource(file), start); }

Archive ReadArchive(const ByteSource& file, const ArchiveStart& start) {
    Archive a;
    WalkArchive(file, start, a, [&a](Member& m) { a.members.push_back(std::move(m)); });
    return a;
}

Archive SurveyArchive(const ByteSource& file, const ArchiveStart& start) {
    Archive a;
    WalkArchive(file, start, a, nullptr);
    return a;
}

void WalkMembers(const ByteSource& file, const ArchiveStart& start, const MemberSink& each) {
    Archive again;
    WalkArchive(file, start, again, each);
}

void WalkArchive(const ByteSource& file, const ArchiveStart& start, Archive& a, const MemberSink& each) {
    a = Archive{};
    a.start = start;
    a.fileSize = file.Size();

    // The member area first (the stub's quiet pass meets the same headers as
    // its member walk), then the records from two bytes past the last marker.
    Cursor c{file, start.offset};
    MemberHeader h;
    uint64_t mark = 0;
    while (ReadMemberHeader(c, h, mark, a.memberCount, a.damage)) {
        const uint64_t dataOffset = mark - 1 + sizeof h;
        const uint64_t end = dataOffset + h.compressedSize;
        a.packedPresent += std::min<uint64_t>(end, a.fileSize) - std::min<uint64_t>(dataOffset, a.fileSize);
        ++a.memberCount;
        c.pos = end;
    }
    a.endMarker = h.marker == MemberMarker && h.method == MethodEndMarker;
    a.recordsOffset = static_cast<uint32_t>(mark + 1);

    // The members again, one at a time, each with its records applied: the
    // records are read in step, one pending, so nothing is kept per member.
    RecordList records(Cursor{file, mark + 1}, a);
    while (records.Pending() && records.Number() == 0) records.Apply(a.comments, nullptr);
    Cursor walk{file, start.offset};
    std::vector<Damage> again;  // met and noted in the first pass
    for (uint32_t number = 1; number <= a.memberCount; ++number) {
        if (!ReadMemberHeader(walk, h, mark, number - 1, again)) break;
        Member m;
        m.number = number;
        m.headerOffset = static_cast<uint32_t>(mark - 1);
        m.header = h;
        m.name.assign(h.name, strnlen(h.name, NameFieldSize));
        m.dataOffset = static_cast<uint32_t>(mark - 1 + sizeof h);
        const uint64_t end = uint64_t(m.dataOffset) + h.compressedSize;
        m.dataPresent = static_cast<uint32_t>(
            std::min<uint64_t>(end, a.fileSize) - std::min<uint64_t>(m.dataOffset, a.fileSize));
        walk.pos = end;
        records.applying = m.number;
        // Number 0xFFFF marks the end of the list: members beyond 65534 have
        // far records, which stand with number 65534 behind its own.
        if (m.number > LastRecordFileNumber) {
            while (records.PendingIsFar() && records.ApplyFar(m)) {
            }
        } else {
            while (records.Pending() && records.Number() == m.number &&
                   !(m.number == LastRecordFileNumber && records.PendingIsFar()))
                records.Apply(m.comments, &m.storedPath, &m);
        }
        if (each) each(m);
    }
    // The walk ends here; extension records still pending name members that
    // are not there. Reading on past them meets what a stub that skips them
    // meets.
    // As the stub, past its last member, judges what it meets by the number
    // behind that member.
    records.applying = std::min<uint32_t>(a.memberCount + 1, 0xFFFF);
    std::vector<std::string> none;
    while (records.PendingIsExtension()) records.Apply(none, nullptr, nullptr);
    records.CountLeftQuietly();
}

int64_t ExtensionSeconds(const MemberExtension& e) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(e.secondsHigh)) << 32 | e.secondsLow);
}

std::string MethodName(uint8_t method) {
    switch (method) {
        case MethodStored: return "stored";
        case Method10: return "method 10";
        case Method11: return "method 11";
        default: return "method " + std::to_string(method);
    }
}

bool MethodIsExpandable(uint8_t method) {
    return method == MethodStored || method == Method10 || method == Method11 || method == Method14;
}

}  // namespace sfx
