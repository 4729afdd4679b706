// The one translation of a failed host call into the DOS code the driver
// reads: the driver knows DOS codes only, and its messages depend on them
// (codes 1 to 5 read "Could not open", the others reach its error table).
#ifndef SFX_PLATFORM_HOST_HOST_ERRORS_H
#define SFX_PLATFORM_HOST_HOST_ERRORS_H

#include <stdint.h>

// error: a kernel result negated (an errno value) or HostLinkInPath.
// creating: a missing name then means a missing folder, as DOS says when a
// file cannot be created.
uint16_t HostDosCode(long error, bool creating);

#endif
