// Where a member may be written: the one rule that the stub and sfxtool
// share. The stub joins the member's stored path (with /P) and its name
// without putting anything between them, and DOS takes every backslash of
// the result as a folder separator, so the joined bytes are what is judged,
// never the two pieces apart: "." and ".\X" each look harmless, together
// they climb out.
//
// A joined part is refused when it is empty or longer than JoinedPathMax,
// starts with a backslash or slash, holds a slash, a colon, a control byte
// or 0x7F anywhere, has an empty component (two backslashes in a row, or a
// backslash at the end), a component made only of dots and blanks (".",
// "..", "...", ".. ": DOS climbs one level per dot beyond the first), or a
// component whose base name is a DOS device. Names that merely hold dots
// ("..X", "A.B.", "X..") are allowed. Freestanding: the stub links it.
#ifndef SFX_FORMAT_MEMBER_PATH_H
#define SFX_FORMAT_MEMBER_PATH_H

#include <stdint.h>

#include "format/extension_record.h"
#include "format/layout.h"

// A stored path of at most StoredPathMax bytes and a name field taken whole.
constexpr uint16_t JoinedPathMax = StoredPathMax + NameFieldSize;

// storedPath and name are NUL-terminated; storedPath may be empty.
bool MemberPathIsSafe(const char* storedPath, const char* name);

// The base name of a component (the bytes before its first dot, trailing
// blanks dropped, any case) names a DOS device: CON, PRN, AUX, NUL, CLOCK$,
// COM1 to COM9, LPT1 to LPT9. Opening such a name under DOS reaches the
// device wherever the folder, and whatever the extension.
bool IsDosDeviceName(const char* component, uint16_t length);

// What Windows also takes for a device, beyond DOS's: CONIN$, CONOUT$, and
// COM and LPT with the digit 0 or a superscript digit (COM¹, LPT²: Windows
// reads them as COM1, LPT2). The component is UTF-8 (utf8) or code page 437
// bytes (whose only superscript digit is 0xFD, ²); it is a device when its
// base name (before the first dot, trailing blanks dropped, any case) is
// one, or when IsDosDeviceName says so. For the Windows stubs and for the
// 8.3 names sfxtool makes; the DOS stub does not link it.
bool IsWindowsDeviceName(const char* component, uint16_t length, bool utf8);

// A long name from an extension record: UTF-8, '/' between components,
// the whole relative path as the builder saw it. Refused when empty or
// longer than ExtensionNameMax, not well-formed UTF-8 (overlong forms and
// surrogates included), starting with '/', holding a NUL, a control byte,
// 0x7F or a backslash (a separator on DOS and Windows), or with an empty
// component or one made only of dots and blanks. Names that systems other
// than Linux cannot hold (a colon, a device name, a trailing dot) are the
// platform's to refuse, since Linux holds them safely.
bool LongNameIsSafe(const uint8_t* name, uint16_t length);

// The part of a long name that is written: the whole name when paths are
// restored, else its last component (*start is where that part begins).
// The whole name is judged either way, so that "../a.txt" is refused with
// or without the folders, by the stubs and sfxtool alike.
bool PickLongName(const uint8_t* name, uint16_t length, bool paths, uint16_t* start);

#endif
