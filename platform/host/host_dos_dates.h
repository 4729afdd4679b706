// Packed DOS dates and times (two-second steps, years from 1980) against the
// civil time of host_local_time. Inline: the file services are their only
// users, and the stub stays as small as when they were written in place.
#ifndef SFX_PLATFORM_HOST_HOST_DOS_DATES_H
#define SFX_PLATFORM_HOST_HOST_DOS_DATES_H

#include <stdint.h>

#include "platform/host/host_local_time.h"

// False when date and time name no moment (month 13, 30 February,
// 29 February of a common year, hour 24 and the like): DOS refuses those too.
inline bool HostDosToCivil(uint16_t date, uint16_t time, HostCivilTime* civil) {
    static const uint8_t days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 1980 + (date >> 9);
    const int month = (date >> 5) & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = (time >> 5) & 0x3F;
    const int second = (time & 0x1F) * 2;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59)
        return false;
    *civil = HostCivilTime{year, month, day, hour, minute, second};
    return true;
}

// The time in the low 16 bits, the date in the high ones: the order in which
// the search record holds them. A moment before 1980 keeps its month and day
// with the year 1980: DOS can hold no earlier year.
inline uint32_t HostCivilToDos(const HostCivilTime& civil) {
    const uint16_t time = static_cast<uint16_t>((civil.hour << 11) | (civil.minute << 5) | (civil.second / 2));
    const int year = civil.year < 1980 ? 0 : civil.year - 1980;
    const uint16_t date = static_cast<uint16_t>((year << 9) | (civil.month << 5) | civil.day);
    return uint32_t{date} << 16 | time;
}

#endif
