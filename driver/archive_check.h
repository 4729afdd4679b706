// The first pass of the Linux and Windows stubs: before anything is
// written, the archive's structure is read to its end (member headers
// chained by their sizes, the end marker, the record headers chained by
// their lengths to the end of the list), by seeks and small reads, never
// the members' data. An archive cut short or with a damaged header is
// refused whole:
// the names and folders live in the records behind the members, so a part
// of it would come out flat under 8.3 names. SalvageArchive (a word of the
// command line) skips the pass and extracts what can be read. What one of
// our extension records holds is judged per member by the walk (a damaged
// one leaves its member under the 8.3 name, status 1). The DOS image keeps
// its walk.
#ifndef SFX_DRIVER_ARCHIVE_CHECK_H
#define SFX_DRIVER_ARCHIVE_CHECK_H

#include <stdint.h>

#include "driver/driver_state.h"

#ifdef SFX_EXTENSION_RECORDS
// Driver.SalvageArchive 1 (driver/driver_state.h): no first pass; set by the
// host entry before Start.

// Reads the structure through handle from the archive's start to its end;
// true when it is whole. Otherwise "The archive is incomplete or damaged
// (what was found); nothing was extracted." is shown and ExitCode raised to
// 1. A read error is reported as such (ExitCode 7). The handle's position
// is left anywhere.
bool ArchiveIsWhole(uint16_t handle, uint32_t start);
#endif

#endif
