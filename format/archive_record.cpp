/*
 * Parses and builds a record of tagged fields, with the same checks on run and text fields in both
 * directions. Parsing gathers the fields in a local and fills *out only when the whole walk
 * succeeds; the pointers it gives lead into the caller's data, which must outlive them. Building
 * checks and measures everything before it writes the first byte, so a refusal leaves the buffer
 * untouched. NextRunWord then walks a run field by its NULs.
 */
#include "format/archive_record.h"

#include "format/byte_access.h"

static bool TextIsWhole(const uint8_t* text, uint16_t length) {
    if (length == 0 || length > ArchiveTextMax) return false;
    for (uint16_t i = 0; i < length; ++i)
        if (text[i] == 0) return false;
    return true;
}

// The run field: a non-empty program word, and every word closed by a NUL.
static bool RunIsWhole(const uint8_t* run, uint16_t length, uint16_t* words) {
    // The length test comes first, as run[length - 1] needs it. Only the program word must be
    // non-empty: "a\0\0" passes as 2 words.
    if (length < 2 || run[0] == 0 || run[length - 1] != 0) return false;
    uint16_t n = 0;
    for (uint16_t i = 0; i < length; ++i)
        if (run[i] == 0) ++n;
    *words = n;
    return true;
}

ExtensionVerdict ParseArchiveRecord(const uint8_t* data, uint32_t length, ArchiveExtension* out) {
    if (!ExtensionOpensWith(data, length, ArchiveRecordSignature, ArchiveRecordVersion)) return ExtensionForeign;
    // Tested after the signature, so an overlong record of another kind is foreign, not damaged.
    if (length > ExtensionRecordMax) return ExtensionDamaged;
    ArchiveExtension a{};
    uint32_t at = ExtensionPreambleSize;
    ExtensionField f;
    for (;;) {
        // Kept because at is handed over to be moved on, while RecordCheckMatches needs the place
        // where the check field begins.
        const uint32_t fieldStart = at;
        const FieldStep step = NextExtensionField(data, length, &at, &f);
        if (step == FieldsEnded) break;
        if (step == FieldsCutOff) return ExtensionDamaged;
        if (f.tag == FieldCheck) {
            if (!RecordCheckMatches(data, length, fieldStart, f)) return ExtensionDamaged;
            continue;
        }
        // Unknown tags leave before FieldBit, so they set no bit in has and may repeat.
        if (f.tag < ArchiveFieldFlags || f.tag > ArchiveFieldDestination) continue;
        if (a.has & FieldBit(f.tag)) return ExtensionDamaged;
        a.has |= FieldBit(f.tag);
        switch (f.tag) {
        case ArchiveFieldFlags:
            if (f.size != 2) return ExtensionDamaged;
            a.flags = Load16(f.data);
            break;
        case ArchiveFieldRun:
            if (!RunIsWhole(f.data, f.size, &a.runWords)) return ExtensionDamaged;
            a.run = f.data;
            a.runLength = f.size;
            break;
        case ArchiveFieldTitle:
            if (!TextIsWhole(f.data, f.size)) return ExtensionDamaged;
            a.title = f.data;
            a.titleLength = f.size;
            break;
        case ArchiveFieldDestination:
            if (!TextIsWhole(f.data, f.size)) return ExtensionDamaged;
            a.destination = f.data;
            a.destinationLength = f.size;
            break;
        }
    }
    *out = a;
    return ExtensionTaken;
}

uint32_t BuildArchiveRecord(const ArchiveExtension& a, uint8_t* out, uint32_t capacity) {
    // Filled only because RunIsWhole wants it: a.runWords is neither compared nor written, as the
    // parser counts the words anew.
    uint16_t words = 0;
    if ((a.has & HasArchiveRun) && !RunIsWhole(a.run, a.runLength, &words)) return 0;
    if ((a.has & HasArchiveTitle) && !TextIsWhole(a.title, a.titleLength)) return 0;
    if ((a.has & HasArchiveDestination) && !TextIsWhole(a.destination, a.destinationLength)) return 0;
    // Each field costs a tag byte and two size bytes besides its data: flags and a 5-byte title
    // add 5 + 8 = 13.
    uint32_t need = ExtensionPreambleSize;
    if (a.has & HasArchiveFlags) need += 3u + 2;
    if (a.has & HasArchiveRun) need += 3u + a.runLength;
    if (a.has & HasArchiveTitle) need += 3u + a.titleLength;
    if (a.has & HasArchiveDestination) need += 3u + a.destinationLength;
    need += RecordCheckSize;
    if (need > capacity || need > ExtensionRecordMax) return 0;

    for (uint16_t i = 0; i < 4; ++i) out[i] = ArchiveRecordSignature[i];
    out[4] = ArchiveRecordVersion;
    uint8_t* p = out + ExtensionPreambleSize;
    // p is captured by reference, so each call continues where the last field ended.
    auto field = [&p](uint8_t tag, const uint8_t* data, uint16_t size) {
        p[0] = tag;
        Store16(p + 1, size);
        for (uint16_t i = 0; i < size; ++i) p[3 + i] = data[i];
        p += 3u + size;
    };
    if (a.has & HasArchiveFlags) {
        uint8_t flags[2];
        Store16(flags, a.flags);
        field(ArchiveFieldFlags, flags, 2);
    }
    if (a.has & HasArchiveRun) field(ArchiveFieldRun, a.run, a.runLength);
    if (a.has & HasArchiveTitle) field(ArchiveFieldTitle, a.title, a.titleLength);
    if (a.has & HasArchiveDestination) field(ArchiveFieldDestination, a.destination, a.destinationLength);
    // need includes the check, so the subtraction gives the end of the fields, where p now stands.
    return AppendRecordCheck(out, need - RecordCheckSize);
}

// For "ab\0c\0", at goes 0, 3, 5: the calls give "ab", then "c", then false, which leaves word and
// length unset.
bool NextRunWord(const ArchiveExtension& a, uint16_t* at, const uint8_t** word, uint16_t* length) {
    if (!(a.has & HasArchiveRun) || *at >= a.runLength) return false;
    uint16_t end = *at;
    while (end < a.runLength && a.run[end] != 0) ++end;
    *word = a.run + *at;
    *length = static_cast<uint16_t>(end - *at);
    *at = static_cast<uint16_t>(end + 1);
    return true;
}
