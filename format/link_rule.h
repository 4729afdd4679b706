// Which symbolic links may be made: the one rule that the host stubs and
// sfxtool share. A link is judged by its target text, taken from the folder
// the link stands in, before anything is made.
//
// A target is refused when it is empty or longer than ExtensionNameMax,
// starts with '/', holds a NUL, a control byte, 0x7F or a backslash, or
// climbs above the destination. Climbing ("..") is allowed only at the
// target's front: behind a name, the name may itself be a link made in the
// same run (or one standing in the destination), and ".." then climbs from
// wherever that link leads, which the text does not tell. "." and empty
// components take no step. So every link, followed, stays below the
// destination as long as the links it passes through do, and each of them
// was judged by this same rule. Freestanding: the host stubs link it.
#ifndef SFX_FORMAT_LINK_RULE_H
#define SFX_FORMAT_LINK_RULE_H

#include <stdint.h>

// linkName: the link's own long name ('/' between components, already
// judged by LongNameIsSafe); target: the text the link is to hold.
bool LinkTargetIsSafe(const uint8_t* linkName, uint16_t nameLength, const uint8_t* target, uint16_t targetLength);

#endif
