// The host implementation of the DOS services calls the kernel alone
// (host_syscalls.h), never a C library, so that the same code is the static
// stub and the test builds. One unit per concern: the console and keys,
// files and handles, DOS codes for errno values, memory, the process, and
// signals. The host entry and the seams reach their set-up through here.
#ifndef SFX_PLATFORM_HOST_HOST_PLATFORM_H
#define SFX_PLATFORM_HOST_HOST_PLATFORM_H

#include "platform/host/host_console.h"
#include "platform/host/host_files.h"
#include "platform/host/host_memory.h"
#include "platform/host/host_process.h"
#include "platform/host/host_signals.h"

#endif
