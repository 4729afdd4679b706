// The private temporary folder on Linux (platform/program_services.h): a
// new folder of mode 0700 with a random name under $TMPDIR, or /tmp when
// TMPDIR is unset or empty, made the current folder for the run. Removal
// works on the folder held open since it was made, whatever has been
// renamed meanwhile: every entry is removed by its name in its own folder,
// a link as the link (never what it points to), a folder only after it is
// empty, and nothing on another file system (something mounted inside) is
// entered: the folder then stays and removal says so. Folders the program
// left without permission bits are given them back first.
#ifndef SFX_PLATFORM_HOST_HOST_TEMPORARY_FOLDER_H
#define SFX_PLATFORM_HOST_HOST_TEMPORARY_FOLDER_H

// --keep: the folder stays after the run.
void HostSetKeepTemporaryFolder(bool keep);

// Empties and removes the folder unless it is to be kept; safe in a signal
// handler (it allocates nothing and holds no lock). False when something
// stayed behind.
bool HostRemoveTemporaryFolder();

#endif
