#include "driver/list_and_test.h"

#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/expand_member.h"
#include "driver/extract_member.h"
#include "format/listing_ratio.h"
#ifdef SFX_EXTENSION_RECORDS
#include "driver/records.h"
#include "format/member_path.h"
#endif

static uint16_t DigitCount(uint32_t value) {
    char digits[11];
    FormatDecimal(value, digits);
    uint16_t n = 0;
    while (digits[n]) ++n;
    return n;
}

static void PrintBlanks(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) PrintString(" ");
}

// Right-aligned in width columns.
static void PrintRight(uint32_t value, uint16_t width) {
    // A number wider than its column is printed whole and pushes the rest of the line to the
    // right.
    const uint16_t n = DigitCount(value);
    if (n < width) PrintBlanks(static_cast<uint16_t>(width - n));
    PrintDecimal(value);
}

// At least two digits, as in dates and times.
static void PrintTwo(uint32_t value) {
    if (value < 10) PrintString("0");
    PrintDecimal(value);
}

// packed / expanded in per cent with one decimal, rounded; "-" for nothing
// expanded. Both are halved together until the product fits 32 bits.
static void PrintRatio(uint32_t packed, uint32_t expanded, bool pad) {
    if (expanded == 0) {
        PrintString(pad ? "-     " : "-");
        return;
    }
    const uint32_t permille = RatioPermille(packed, expanded);
    const uint16_t width = static_cast<uint16_t>(DigitCount(permille / 10) + 3);
    PrintDecimal(permille / 10);
    PrintString(".");
    PrintDecimal(permille % 10);
    PrintString("%");
    if (pad && width < 6) PrintBlanks(static_cast<uint16_t>(6 - width));
}

static void PrintMethod(uint8_t method) {
    uint16_t width = 0;
    if (method == MethodStored) {
        PrintString("stored");
        width = 6;
    } else {
        PrintString("method ");
        PrintDecimal(method);
        width = static_cast<uint16_t>(7 + DigitCount(method));
    }
    if (width < 9) PrintBlanks(static_cast<uint16_t>(9 - width));
}

static void PrintHex4(uint16_t value) {
    static const char hex[] = "0123456789ABCDEF";
    char text[5];
    for (int i = 0; i < 4; ++i) text[i] = hex[(value >> (12 - 4 * i)) & 15];
    text[4] = 0;
    PrintString(text);
}

// An unsigned sum that wraps comes out smaller than a, so a total too large for 32 bits stays at
// the maximum instead of restarting near 0.
static uint32_t AddSaturating(uint32_t a, uint32_t b) { return a + b < a ? 0xFFFFFFFFu : a + b; }

void PrintListHeading() {
    PrintLine("    #  Method       Packed       Size  Ratio  Date        Time      CRC   Name");
}

void ListMember() {
    const MemberHeader& h = Driver.CurrentHeader;
    ++Driver.list.Listed;
    Driver.list.PackedTotal = AddSaturating(Driver.list.PackedTotal, h.compressedSize);
    Driver.list.ExpandedTotal = AddSaturating(Driver.list.ExpandedTotal, h.expandedSize);
    PrintRight(Driver.list.Listed, 5);
    PrintString("  ");
    PrintMethod(h.method);
    PrintRight(h.compressedSize, 11);
    PrintRight(h.expandedSize, 11);
    PrintString("  ");
    PrintRatio(h.compressedSize, h.expandedSize, true);
    PrintString(" ");
    PrintDecimal(1980u + (h.fileDate >> 9));
    PrintString("-");
    PrintTwo((h.fileDate >> 5) & 15);
    PrintString("-");
    PrintTwo(h.fileDate & 31);
    PrintString("  ");
    PrintTwo(h.fileTime >> 11);
    PrintString(":");
    PrintTwo((h.fileTime >> 5) & 63);
    PrintString(":");
    PrintTwo((h.fileTime & 31) * 2u);
    PrintString("  ");
    PrintHex4(h.crc);
    PrintString("  ");
#ifdef SFX_EXTENSION_RECORDS
    // The name that extraction would write: the long name of the record (the
    // whole of it with /P, else its last component) where it is one that
    // extraction takes.
    const MemberExtension* e = Driver.CurrentExtension;
    uint16_t start = 0;
    if (e && (e->has & HasName) && PickLongName(e->name, e->nameLength, Driver.UsePaths, &start)) {
        PrintLongName(e->name + start, static_cast<uint16_t>(e->nameLength - start));
        PrintString(LineEnd);
        return;
    }
#endif
    PrintShown(Driver.PathBuffer);
    char name[NameFieldSize + 1];
    CopyMemberName(name);
    PrintShown(name);
    PrintString(LineEnd);
}

void PrintListTotals() {
    PrintString("       ");
    const uint16_t width = static_cast<uint16_t>(DigitCount(Driver.list.Listed) + (Driver.list.Listed == 1 ? 7 : 8));
    PrintDecimal(Driver.list.Listed);
    PrintString(Driver.list.Listed == 1 ? " member" : " members");
    if (width < 9) PrintBlanks(static_cast<uint16_t>(9 - width));
    PrintRight(Driver.list.PackedTotal, 11);
    PrintRight(Driver.list.ExpandedTotal, 11);
    PrintString("  ");
    PrintRatio(Driver.list.PackedTotal, Driver.list.ExpandedTotal, false);
    PrintString(LineEnd);
}

void TestMember() {
    // Extraction's own rules, with nothing created or written.
    Driver.DiscardOutput = 1;
    ExtractMember("");
    Driver.DiscardOutput = 0;
}
