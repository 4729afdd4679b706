/*
 * Turns a packed DOS date and time into a timespec in local time, refusing pairs that name no real
 * moment.
 */
#include "tools/dos_time.h"

#include "format/dos_date.h"

namespace sfx {

bool DosDateTimeToTimespec(uint16_t date, uint16_t time, timespec& ts) {
    const DosDateTime s = UnpackDosDateTime(date, time);
    if (!DosDateTimeIsValid(s)) return false;
    std::tm tm{};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second;
    // Leaves it to mktime whether summer time applies.
    tm.tm_isdst = -1;
    ts.tv_sec = std::mktime(&tm);
    ts.tv_nsec = 0;
    return ts.tv_sec != -1;
}

}  // namespace sfx
