// Packed DOS dates and times, as member headers and DOS itself keep them:
// the date as year-1980 (7 bits), month, day; the time as hours, minutes and
// seconds in two-second steps. The one reading of them for the host stubs
// and sfxtool. Freestanding and inline: the stubs stay as small as when each
// platform wrote it in place.
#ifndef SFX_FORMAT_DOS_DATE_H
#define SFX_FORMAT_DOS_DATE_H

#include <stdint.h>

struct DosDateTime {
    int year, month, day, hour, minute, second;
};

// The fields as they stand; a damaged header gives month 0 or hour 31.
inline DosDateTime UnpackDosDateTime(uint16_t date, uint16_t time) {
    return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

// The one rule for packing a moment, for the builder, sfxtool create and
// the host stubs: the date in the high 16 bits, the time in the low ones.
// A moment before 1980 is packed as the first one DOS can hold (1980-01-01
// 00:00:00), one after 2107 as the last (2107-12-31 23:59:58): never a
// month and day of another year, never a year that overflows its 7 bits. A
// leap second counts as second 59.
inline uint32_t PackDosMoment(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) {
        year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    } else if (year > 2107) {
        year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
    }
    if (second > 59) second = 59;
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    const uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return date << 16 | time;
}

// False when the fields name no moment (month 13, 30 February, 29 February
// of a common year, hour 24 and the like): DOS refuses those too.
inline bool DosDateTimeIsValid(const DosDateTime& t) {
    static const uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days[t.month - 1] &&
           !(t.month == 2 && t.day == 29 && !leap) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

#endif
