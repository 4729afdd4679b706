/*
 * Reads and writes the tagged-field records that carry a member's modern attributes, in three
 * kinds told apart by their signatures. The three public parsers differ in the signature and the
 * soundness rule they hand to ParseAs, which has ParseFields walk the bytes field by field and
 * then judges which fields may stand together. BuildExtension applies the same soundness rules
 * before it writes, so both directions agree on what a record may hold. Nothing is allocated: a
 * parsed name or target points into the caller's buffer, which must outlive the result.
 */
#include "format/extension_record.h"

#include "format/byte_access.h"
#include "format/layout.h"
#include "format/crc32.h"


// The size each known field must have; 0 for those whose size varies.
static bool KnownFieldSize(uint8_t tag, uint16_t* size) {
    switch (tag) {
    case FieldName: *size = 0; return true;
    case FieldMode: *size = 2; return true;
    case FieldTime: *size = 12; return true;
    case FieldWhole: *size = 8; return true;
    case FieldPart: *size = 2; return true;
    case FieldKind: *size = 1; return true;
    case FieldTarget: *size = 0; return true;
    case FieldMember: *size = 4; return true;
    case FieldSeconds: *size = 0; return true;
    case FieldFileCrc: *size = 4; return true;
    // FieldCheck lands here too, but ParseFields deals with it before it asks for a size.
    default: return false;
    }
}

bool ExtensionOpensWith(const uint8_t* data, uint32_t length, const uint8_t (&signature)[4],
                        uint8_t version) {
    // Comes first because the signature and version below are read from data[0] to data[4] without
    // further tests.
    if (length < ExtensionPreambleSize) return false;
    for (uint16_t i = 0; i < 4; ++i)
        if (data[i] != signature[i]) return false;
    return data[4] == version;
}

FieldStep NextExtensionField(const uint8_t* data, uint32_t length, uint32_t* at, ExtensionField* field) {
    if (*at >= length) return FieldsEnded;
    // The test above has ruled out *at >= length, so this unsigned subtraction cannot wrap. Three
    // bytes are the tag and the size.
    if (length - *at < 3) return FieldsCutOff;
    field->tag = data[*at];
    field->size = Load16(data + *at + 1);
    // Compared with what is left rather than by adding size to *at. With length 20 and *at 5, a
    // field may have at most 12 data bytes. On a cut-off field *at stays put, though tag and size
    // are already filled in.
    if (field->size > length - *at - 3) return FieldsCutOff;
    field->data = data + *at + 3;
    *at += 3u + field->size;
    return FieldFound;
}

bool RecordCheckMatches(const uint8_t* data, uint32_t length, uint32_t fieldStart, const ExtensionField& f) {
    // In a record of 40 bytes the check's tag must stand at 33, since 33 + 7 = 40; the CRC-32 then
    // covers bytes 0 to 32.
    if (f.size != 4 || fieldStart + RecordCheckSize != length) return false;
    return Crc32Update(0, fieldStart, data) == Load32(f.data);
}

uint32_t AppendRecordCheck(uint8_t* out, uint32_t length) {
    const uint32_t crc = Crc32Update(0, length, out);
    out[length] = FieldCheck;
    Store16(out + length + 1, 4);
    Store32(out + length + 3, crc);
    return length + RecordCheckSize;
}

// The seconds of a time whose nanoseconds are 0, in the fewest bytes that
// hold them as a signed number: those above stay the sign's fill. Two
// 32-bit words, so that no 64-bit arithmetic is needed.
static uint16_t StoreSeconds(uint32_t low, int32_t high, uint8_t* out) {
    Store32(out, low);
    Store32(out + 4, static_cast<uint32_t>(high));
    // Drops the top byte while it merely repeats the sign of the byte below. 200 is C8 00 and
    // stops at two bytes, because C8 alone would read back as negative; 0 and -1 shrink to one
    // byte each.
    uint16_t n = 8;
    while (n > 1 && out[n - 1] == ((out[n - 2] & 0x80) ? 0xFF : 0x00)) --n;
    return n;
}

static void LoadSeconds(const uint8_t* field, uint16_t size, MemberExtension* e) {
    uint8_t b[8];
    // Reads the last byte, so size must be 1 to 8, which ParseFields checks before calling. A
    // single FF spreads to eight and gives -1, while C8 00 is filled with zeros and gives 200.
    const uint8_t fill = (field[size - 1] & 0x80) ? 0xFF : 0x00;
    for (uint16_t i = 0; i < 8; ++i) b[i] = i < size ? field[i] : fill;
    e->secondsLow = Load32(b);
    e->secondsHigh = static_cast<int32_t>(Load32(b + 4));
    e->nanoseconds = 0;
}

void CompleteWhole(MemberExtension* e, uint32_t expandedSize) {
    if (!(e->has & HasFileCrc)) return;
    // The CRC-32 already sits in wholeCrc32, where both field forms store it, so just the bit and
    // the size change. A second call finds the bit gone and does nothing.
    e->has = (e->has & ~static_cast<uint32_t>(HasFileCrc)) | HasWhole;
    e->wholeSize = expandedSize;
}

static bool EntryIsSound(const MemberExtension& e) {
    if (!(e.has & HasName) || !(e.has & HasKind) || (e.has & (HasWhole | HasFileCrc | HasPart | HasMember)))
        return false;
    if (e.kind == EntryFolder) return !(e.has & HasTarget);
    // EntryFile and unknown kinds fail here, with or without a target.
    return (e.kind == EntrySymlink || e.kind == EntryHardLink) && (e.has & HasTarget);
}

static bool MemberIsSound(const MemberExtension& e) {
    if (e.has & (HasKind | HasTarget | HasMember)) return false;
    if ((e.has & HasWhole) && (e.has & HasFileCrc)) return false;
    // With the first test, this leaves a part no field but its part number. A record with no
    // fields at all passes.
    return !((e.has & HasPart) && (e.has & (HasName | HasMode | HasTime | HasWhole | HasFileCrc)));
}

static bool FarIsSound(const MemberExtension& e) {
    if (!(e.has & HasMember) || e.member <= LastRecordFileNumber) return false;
    // MemberIsSound refuses HasMember, so the other fields are judged on a copy without that bit.
    MemberExtension plain = e;
    plain.has &= ~static_cast<uint32_t>(HasMember);
    return MemberIsSound(plain);
}

static ExtensionVerdict ParseFields(const uint8_t* data, uint32_t length, const uint8_t (&signature)[4],
                                    MemberExtension* out) {
    // A later version may change what a field means; a reader of this one
    // takes only what it understands.
    if (!ExtensionOpensWith(data, length, signature, ExtensionVersion)) return ExtensionForeign;
    if (length > ExtensionRecordMax) return ExtensionDamaged;

    MemberExtension e{};
    uint32_t at = ExtensionPreambleSize;
    ExtensionField f;
    for (;;) {
        // NextExtensionField moves at past the field, but the check needs the place where its tag
        // stands.
        const uint32_t fieldStart = at;
        const FieldStep step = NextExtensionField(data, length, &at, &f);
        if (step == FieldsEnded) break;
        if (step == FieldsCutOff) return ExtensionDamaged;
        if (f.tag == FieldCheck) {
            if (!RecordCheckMatches(data, length, fieldStart, f)) return ExtensionDamaged;
            continue;
        }
        const uint8_t tag = f.tag;
        const uint16_t size = f.size;
        const uint8_t* field = f.data;
        uint16_t want = 0;
        // Must come before FieldBit: an unknown tag may be 0 or above 32, and shifting by such a
        // count is undefined.
        if (!KnownFieldSize(tag, &want)) continue;
        // Both forms of the time set one bit: a second time is damage.
        const uint32_t bit = tag == FieldSeconds ? HasTime : FieldBit(tag);
        if (e.has & bit) return ExtensionDamaged;
        // The fixed-size loads in the switch rely on this; fields of varying size test their own
        // bounds there.
        if (want != 0 && size != want) return ExtensionDamaged;
        e.has |= bit;
        switch (tag) {
        case FieldName:
            if (size == 0 || size > ExtensionNameMax) return ExtensionDamaged;
            e.name = field;
            e.nameLength = size;
            break;
        case FieldMode:
            e.mode = static_cast<uint16_t>(Load16(field) & PermissionBits);
            break;
        case FieldTime:
            e.secondsLow = Load32(field);
            e.secondsHigh = static_cast<int32_t>(Load32(field + 4));
            e.nanoseconds = Load32(field + 8);
            if (e.nanoseconds >= NanosecondsPerSecond) return ExtensionDamaged;
            break;
        case FieldWhole:
            e.wholeSize = Load32(field);
            e.wholeCrc32 = Load32(field + 4);
            break;
        case FieldPart:
            e.part = Load16(field);
            if (e.part < 2) return ExtensionDamaged;
            break;
        case FieldKind:
            e.kind = field[0];
            break;
        case FieldTarget:
            if (size == 0 || size > ExtensionNameMax) return ExtensionDamaged;
            e.target = field;
            e.targetLength = size;
            break;
        case FieldMember:
            e.member = Load32(field);
            break;
        case FieldSeconds:
            if (size == 0 || size > 8) return ExtensionDamaged;
            LoadSeconds(field, size, &e);
            break;
        case FieldFileCrc:
            e.wholeCrc32 = Load32(field);
            break;
        }
    }
    *out = e;
    return ExtensionTaken;
}

// Parses with signature, then holds the record to sound(e).
static ExtensionVerdict ParseAs(const uint8_t* data, uint32_t length, const uint8_t (&signature)[4],
                                bool (*sound)(const MemberExtension&), MemberExtension* out) {
    // Parsed into a local, so that *out is left untouched unless the verdict is ExtensionTaken.
    MemberExtension e{};
    const ExtensionVerdict v = ParseFields(data, length, signature, &e);
    if (v != ExtensionTaken) return v;
    if (!sound(e)) return ExtensionDamaged;
    *out = e;
    return ExtensionTaken;
}

ExtensionVerdict ParseExtension(const uint8_t* data, uint32_t length, MemberExtension* out) {
    return ParseAs(data, length, ExtensionSignature, MemberIsSound, out);
}

ExtensionVerdict ParseEntry(const uint8_t* data, uint32_t length, MemberExtension* out) {
    return ParseAs(data, length, EntrySignature, EntryIsSound, out);
}

ExtensionVerdict ParseFarExtension(const uint8_t* data, uint32_t length, MemberExtension* out) {
    return ParseAs(data, length, FarSignature, FarIsSound, out);
}


uint32_t BuildExtension(const MemberExtension& e, uint8_t* out, uint32_t capacity) {
    const bool entry = (e.has & HasKind) != 0;
    const bool far = (e.has & HasMember) != 0;
    // A kind takes precedence over a member number; an e with both is refused, as EntryIsSound
    // does not allow HasMember.
    if (entry ? !EntryIsSound(e) : far ? !FarIsSound(e) : !MemberIsSound(e)) return 0;
    if ((e.has & HasTarget) && (e.targetLength == 0 || e.targetLength > ExtensionNameMax)) return 0;
    if ((e.has & HasPart) && e.part < 2) return 0;
    if ((e.has & HasName) && (e.nameLength == 0 || e.nameLength > ExtensionNameMax)) return 0;
    if ((e.has & HasTime) && e.nanoseconds >= NanosecondsPerSecond) return 0;
    uint8_t seconds[8];
    const bool shortTime = (e.has & HasTime) && e.nanoseconds == 0;
    // Encoded ahead of the writing because the size sum below needs its length.
    const uint16_t secondsSize = shortTime ? StoreSeconds(e.secondsLow, e.secondsHigh, seconds) : 0;
    // A five-letter name, a mode and a time of 0 seconds need 5 + 8 + 5 + 4 + 7 = 29 bytes, the
    // last 7 for the check.
    uint32_t need = ExtensionPreambleSize;
    if (e.has & HasName) need += 3u + e.nameLength;
    if (e.has & HasMode) need += 3u + 2;
    if (e.has & HasTime) need += 3u + (shortTime ? secondsSize : 12u);
    if (e.has & HasWhole) need += 3u + 8;
    if (e.has & HasPart) need += 3u + 2;
    if (e.has & HasKind) need += 3u + 1;
    if (e.has & HasTarget) need += 3u + e.targetLength;
    if (far) need += 3u + 4;
    if (e.has & HasFileCrc) need += 3u + 4;
    need += RecordCheckSize;
    // Tested before the first byte is written, so a refusal leaves out as it was. Fields within
    // their own limits can still be too much together: an entry with a name and a target of 4095
    // bytes each needs 8212, above the 8192 allowed.
    if (need > capacity || need > ExtensionRecordMax) return 0;

    const uint8_t* signature = entry ? EntrySignature : far ? FarSignature : ExtensionSignature;
    for (uint16_t i = 0; i < 4; ++i) out[i] = signature[i];
    out[4] = ExtensionVersion;
    uint8_t* p = out + ExtensionPreambleSize;
    // Writes a field's tag and size and leaves p at its data; each block below must then advance p
    // by exactly that size, or the next field lands in the wrong place.
    auto field = [&p](uint8_t tag, uint16_t size) {
        p[0] = tag;
        Store16(p + 1, size);
        p += 3;
    };
    if (e.has & HasName) {
        field(FieldName, e.nameLength);
        for (uint16_t i = 0; i < e.nameLength; ++i) p[i] = e.name[i];
        p += e.nameLength;
    }
    if (e.has & HasMode) {
        field(FieldMode, 2);
        Store16(p, static_cast<uint16_t>(e.mode & PermissionBits));
        p += 2;
    }
    if (shortTime) {
        field(FieldSeconds, secondsSize);
        for (uint16_t i = 0; i < secondsSize; ++i) p[i] = seconds[i];
        p += secondsSize;
    } else if (e.has & HasTime) {
        field(FieldTime, 12);
        Store32(p, e.secondsLow);
        Store32(p + 4, static_cast<uint32_t>(e.secondsHigh));
        Store32(p + 8, e.nanoseconds);
        p += 12;
    }
    if (e.has & HasWhole) {
        field(FieldWhole, 8);
        Store32(p, e.wholeSize);
        Store32(p + 4, e.wholeCrc32);
        p += 8;
    }
    if (e.has & HasPart) {
        field(FieldPart, 2);
        Store16(p, e.part);
        p += 2;
    }
    if (e.has & HasKind) {
        field(FieldKind, 1);
        *p++ = e.kind;
    }
    if (e.has & HasTarget) {
        field(FieldTarget, e.targetLength);
        for (uint16_t i = 0; i < e.targetLength; ++i) p[i] = e.target[i];
        p += e.targetLength;
    }
    if (far) {
        field(FieldMember, 4);
        Store32(p, e.member);
        p += 4;
    }
    if (e.has & HasFileCrc) {
        field(FieldFileCrc, 4);
        Store32(p, e.wholeCrc32);
        p += 4;
    }
    // p - out is the length without the check, whose 7 bytes are already counted in need.
    return AppendRecordCheck(out, static_cast<uint32_t>(p - out));
}
