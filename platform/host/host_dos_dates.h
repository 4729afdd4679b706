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
// the search record holds them (PackDosMoment's rule for the years DOS
// cannot hold).
inline uint32_t HostCivilToDos(const HostCivilTime& civil) {
    return PackDosMoment(civil.year, civil.month, civil.day, civil.hour, civil.minute, civil.second);
}

#endif
