// Packed DOS dates and times (two-second steps, years from 1980) against the
// civil time of host_local_time. Inline: the file services are their only
// users, and the stub stays as small as when they were written in place.
#ifndef SFX_PLATFORM_HOST_HOST_DOS_DATES_H
#define SFX_PLATFORM_HOST_HOST_DOS_DATES_H

#include <stdint.h>

#include "format/dos_date.h"
#include "platform/host/host_local_time.h"

// False when date and time name no moment (DosDateTimeIsValid).
inline bool HostDosToCivil(uint16_t date, uint16_t time, HostCivilTime* civil) {
    const DosDateTime t = UnpackDosDateTime(date, time);
    if (!DosDateTimeIsValid(t)) return false;
    *civil = HostCivilTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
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
