#include "archive/extension_record.h"

#include "decoders/byte_access.h"


// The size each known field must have; 0 for the name, whose size varies.
static bool KnownFieldSize(uint8_t tag, uint16_t* size) {
    switch (tag) {
    case FieldName: *size = 0; return true;
    case FieldMode: *size = 2; return true;
    case FieldTime: *size = 12; return true;
    case FieldWhole: *size = 8; return true;
    case FieldPart: *size = 2; return true;
    case FieldKind: *size = 1; return true;
    case FieldTarget: *size = 0; return true;
    default: return false;
    }
}

// Ties the tags to the Has bits: tag 4 (FieldWhole) gives 1 << 3 = 8, HasWhole. Only for known
// tags, so ParseExtension calls it after KnownFieldSize.
static uint8_t FlagOf(uint8_t tag) { return static_cast<uint8_t>(1u << (tag - 1)); }

static bool EntryIsSound(const MemberExtension& e) {
    if (!(e.has & HasName) || !(e.has & HasKind) || (e.has & (HasWhole | HasPart))) return false;
    if (e.kind == EntryFolder) return !(e.has & HasTarget);
    return (e.kind == EntrySymlink || e.kind == EntryHardLink) && (e.has & HasTarget);
}

static bool MemberIsSound(const MemberExtension& e) {
    if (e.has & (HasKind | HasTarget)) return false;
    return !((e.has & HasPart) && (e.has & (HasName | HasMode | HasTime | HasWhole)));
}

static ExtensionVerdict ParseFields(const uint8_t* data, uint32_t length, const uint8_t* signature,
                                    MemberExtension* out) {
    if (length < ExtensionPreambleSize) return ExtensionForeign;
    for (uint16_t i = 0; i < 4; ++i)
        if (data[i] != signature[i]) return ExtensionForeign;
    // A later version may change what a field means; a reader of this one
    // takes only what it understands.
    if (data[4] != ExtensionVersion) return ExtensionForeign;
    if (length > ExtensionRecordMax) return ExtensionDamaged;

    MemberExtension e{};
    uint32_t at = ExtensionPreambleSize;
    while (at < length) {
        if (length - at < 3) return ExtensionDamaged;
        const uint8_t tag = data[at];
        const uint16_t size = Load16(data + at + 1);
        at += 3;
        if (size > length - at) return ExtensionDamaged;
        const uint8_t* field = data + at;
        at += size;
        uint16_t want = 0;
        if (!KnownFieldSize(tag, &want)) continue;
        if (e.has & FlagOf(tag)) return ExtensionDamaged;
        if (want != 0 && size != want) return ExtensionDamaged;
        e.has = static_cast<uint8_t>(e.has | FlagOf(tag));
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
        }
    }
    *out = e;
    return ExtensionTaken;
}

ExtensionVerdict ParseExtension(const uint8_t* data, uint32_t length, MemberExtension* out) {
    MemberExtension e{};
    const ExtensionVerdict v = ParseFields(data, length, ExtensionSignature, &e);
    if (v != ExtensionTaken) return v;
    if (!MemberIsSound(e)) return ExtensionDamaged;
    *out = e;
    return ExtensionTaken;
}

ExtensionVerdict ParseEntry(const uint8_t* data, uint32_t length, MemberExtension* out) {
    MemberExtension e{};
    const ExtensionVerdict v = ParseFields(data, length, EntrySignature, &e);
    if (v != ExtensionTaken) return v;
    if (!EntryIsSound(e)) return ExtensionDamaged;
    *out = e;
    return ExtensionTaken;
}

uint32_t BuildExtension(const MemberExtension& e, uint8_t* out, uint32_t capacity) {
    const bool entry = (e.has & HasKind) != 0;
    if (entry ? !EntryIsSound(e) : !MemberIsSound(e)) return 0;
    if ((e.has & HasTarget) && (e.targetLength == 0 || e.targetLength > ExtensionNameMax)) return 0;
    if ((e.has & HasPart) && e.part < 2) return 0;
    if ((e.has & HasName) && (e.nameLength == 0 || e.nameLength > ExtensionNameMax)) return 0;
    if ((e.has & HasTime) && e.nanoseconds >= NanosecondsPerSecond) return 0;
    uint32_t need = ExtensionPreambleSize;
    if (e.has & HasName) need += 3u + e.nameLength;
    if (e.has & HasMode) need += 3u + 2;
    if (e.has & HasTime) need += 3u + 12;
    if (e.has & HasWhole) need += 3u + 8;
    if (e.has & HasPart) need += 3u + 2;
    if (e.has & HasKind) need += 3u + 1;
    if (e.has & HasTarget) need += 3u + e.targetLength;
    if (need > capacity || need > ExtensionRecordMax) return 0;

    for (uint16_t i = 0; i < 4; ++i) out[i] = entry ? EntrySignature[i] : ExtensionSignature[i];
    out[4] = ExtensionVersion;
    uint8_t* p = out + ExtensionPreambleSize;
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
    if (e.has & HasTime) {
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
    return need;
}
