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

// False when the fields name no moment (month 13, 30 February, 29 February
// of a common year, hour 24 and the like): DOS refuses those too.
inline bool DosDateTimeIsValid(const DosDateTime& t) {
    static const uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days[t.month - 1] &&
           !(t.month == 2 && t.day == 29 && !leap) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

#endif
