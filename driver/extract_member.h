// One member into one file: method filter, the containment rule over the
// joined stored path and name (format/member_path.h), the output path,
// the overwrite question, directory creation, the file's date and time, and
// removal of a file whose expansion failed. An existing file is replaced only
// by a complete, verified copy: the member is expanded into a scratch file
// beside it, which takes the name at the end.
#ifndef SFX_DRIVER_EXTRACT_MEMBER_H
#define SFX_DRIVER_EXTRACT_MEMBER_H

#include <stdint.h>

#include "format/layout.h"
#include "driver/driver_state.h"
#ifdef SFX_EXTENSION_RECORDS
#include "format/extension_record.h"
#endif

// The member's file is composed in Driver.OutputPath (OutputPathSize bytes).
void ExtractMember(const char* destDir);

#ifdef SFX_EXTENSION_RECORDS
// Where extension records are read, a member may be a part of a file that
// other members continue (format/file_join.h): the walk calls
// StartExtracting before its first member and FinishExtracting after its
// last, which removes a file whose parts stopped early as damaged. A long
// name takes the place of the stored path and 8.3 name, the record's mode
// and exact time those of the header, and its CRC-32 is checked too.
void StartExtracting();
void FinishExtracting();
// "Unsafe path refused: " and the name; ExitCode raised to 1.
void RefuseLongName(const uint8_t* name, uint16_t length);
#endif

// True for the methods the stub expands; else "compression type " N " not
// supported." and ExitCode raised to 1.
bool CheckMemberMethod();

// The current header's name field into name (NameFieldSize + 1 bytes), NUL
// behind it.
void CopyMemberName(char* name);

// Creates (or truncates) path for writing, making missing directories when
// DOS says the path is not found. Returns the handle, or -1 after reporting
// the failure with shownPath.
int16_t CreateOutputFile(const char* path, const char* shownPath);

#endif
