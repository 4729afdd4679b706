// The DOS date and time of a member header, taken apart once for every
// subcommand that reads them: shown as text by list, set as the file's time
// by extract (local time, as the stub sets it).
#ifndef SFX_TOOLS_DOS_TIME_H
#define SFX_TOOLS_DOS_TIME_H

#include <cstdint>
#include <ctime>

#include "format/dos_date.h"

namespace sfx {

// The local time the date and time name (their fields as UnpackDosDateTime
// of format/dos_date.h takes them apart); false for a pair that names none
// (month 13, 30 February, minute 61): the file then keeps the time it was
// written.
bool DosDateTimeToTimespec(uint16_t date, uint16_t time, timespec& ts);

}  // namespace sfx

#endif
