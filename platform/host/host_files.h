// Files, folders and handles on the host. Paths are mapped and confined by
// host_paths; handles are DOS-style numbers from 5 up in a table of 20; one
// that DosCreateFile made keeps the folder that holds its file open, so that
// an interrupt can remove a half-written file by its name in that very
// folder. Reads are
// served from a per-handle cache in static memory so that the byte-at-a-time
// scans over damaged stretches stay fast. A file with no write permission
// bit for anyone is read-only, also for root.
#ifndef SFX_PLATFORM_HOST_HOST_FILES_H
#define SFX_PLATFORM_HOST_HOST_FILES_H

#include <stdint.h>

// Closes every handle the program opened.
void HostCloseAllHandles();
// Closes and removes each file that DosCreateFile made and that is still
// open; safe in a signal handler.
void HostRemoveCreatedFiles();
// The system's descriptor behind a DOS handle, -1 when none is open.
int HostDescriptorOf(uint16_t handle);

#endif
