// How list, test and extract name a member and what its extension record
// holds. A long name is UTF-8 from a file that may be hostile: well-formed
// sequences are shown as they are, everything else escaped, so nothing
// from the archive reaches a terminal as a control sequence.
#ifndef SFX_TOOLS_MEMBER_TEXT_H
#define SFX_TOOLS_MEMBER_TEXT_H

#include <chrono>
#include <cstdint>
#include <string>

#include "archive/sfx_reader.h"

namespace sfx {

// Well-formed UTF-8 kept (NUL, control bytes and 0x7F escaped), every other
// byte as \xHH.
std::string PrintableUtf8(const std::string& bytes);

// A JSON string literal of UTF-8 text; a byte of no well-formed sequence
// becomes U+FFFD.
std::string JsonUtf8(const std::string& bytes);

// The 8.3 stored path and name as the stub joins them, printable.
std::string DosShown(const Member& m);

// The member as the user knows it: its long name when its record gives one,
// else DosShown.
std::string Shown(const Member& m);

// "2024-05-17 13:45:30.123456789" (UTC) for any time a record can hold.
std::string ExactTimeText(int64_t seconds, uint32_t nanoseconds);

// "rwxr-xr-x" for the permission bits.
std::string ModeText(uint16_t mode);

// " (method 11, 38.2%)": what -v adds to a member's line.
std::string MethodNote(const Member& m);

// "1.25 s" since started.
std::string Elapsed(std::chrono::steady_clock::time_point started);

}  // namespace sfx

#endif
