// The DOS date and time of a member header, taken apart once for every
// subcommand that reads them: shown as text by list, set as the file's time
// by extract (local time, as the stub sets it).
#ifndef SFX_TOOLS_DOS_TIME_H
#define SFX_TOOLS_DOS_TIME_H

#include <cstdint>
#include <ctime>

namespace sfx {

struct DosStamp {
    int year, month, day, hour, minute, second;
};

// The fields as they stand; a damaged header gives month 0 or hour 31.
DosStamp UnpackDosStamp(uint16_t date, uint16_t time);

// The local time the stamp names; false for a stamp that names none (month
// 13, 30 February, minute 61): the file then keeps the time it was written.
bool DosStampToTimespec(uint16_t date, uint16_t time, timespec& ts);

}  // namespace sfx

#endif
