#include "tools/dos_time.h"

namespace sfx {

DosStamp UnpackDosStamp(uint16_t date, uint16_t time) {
    return {1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2};
}

bool DosStampToTimespec(uint16_t date, uint16_t time, timespec& ts) {
    const DosStamp s = UnpackDosStamp(date, time);
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = s.year % 4 == 0 && (s.year % 100 != 0 || s.year % 400 == 0);
    if (s.month < 1 || s.month > 12 || s.day < 1 || s.day > days[s.month - 1] || (s.month == 2 && s.day == 29 && !leap) ||
        s.hour > 23 || s.minute > 59 || s.second > 59)
        return false;
    std::tm tm{};
    tm.tm_year = s.year - 1900;
    tm.tm_mon = s.month - 1;
    tm.tm_mday = s.day;
    tm.tm_hour = s.hour;
    tm.tm_min = s.minute;
    tm.tm_sec = s.second;
    tm.tm_isdst = -1;
    ts.tv_sec = std::mktime(&tm);
    ts.tv_nsec = 0;
    return ts.tv_sec != -1;
}

}  // namespace sfx
