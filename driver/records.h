// The extended records behind the end marker, read once front to back on
// RecordHandle in step with the member walk: one record header is always
// pending, and the records of each file number are applied when the walk
// reaches that number (0 = the archive itself).
#ifndef SFX_DRIVER_RECORDS_H
#define SFX_DRIVER_RECORDS_H

#include <stdint.h>

#include "format/layout.h"
#include "driver/driver_state.h"
#ifdef SFX_EXTENSION_RECORDS
#include "format/archive_record.h"
#include "format/extension_record.h"
#endif

// The pending header is Driver.PendingRecord, the file number being applied
// Driver.CurrentFileNumber (driver/driver_state.h).

// Reads the next record header, passing over types other than 0, 1 and 2
// (and 3 where extension records are read).
// True when a comment or path record is pending (RecordHandle on its data);
// false at the end of the list, its fileNumber then 0xFFFF.
bool ReadRecordHeader();

// Applies the pending records of CurrentFileNumber (comments shown, the
// stored path copied into PathBuffer), then advances CurrentFileNumber. No at
// the "Continue?" question after an archive comment ends the process with 0.
// Members beyond 65534 take their far records (format/extension_record.h),
// which stand with number 65534 behind its own; they get no path or comment.
void ApplyRecords();

#ifdef SFX_EXTENSION_RECORDS
// Driver.CurrentExtension: the extension record of the file number that
// ApplyRecords applied last, when one was taken; null when there was none,
// only another builder's, or one that is not to be trusted (damaged, a
// second one, one for the archive itself: ExitCode is then raised to 1). It
// stays valid up to the next ApplyRecords. Driver.CurrentExtensionDamaged: 1
// when a record of ours for that file number was there but not taken
// (damaged, or a second one): the member may have been a file's first part.
//
// Driver.CurrentArchive: the archive record (file number 0), kept for the whole
// run in a buffer of its own once file number 0 has been applied; null when
// the archive has none. One that is damaged, a second one, or one for a
// member is not taken and raises ExitCode to 1.

// After the walk: raises ExitCode to 1 for each extension record of ours
// left for a member the walk never reached (a name or a part that no member
// took), reading on past them as a stub that skips type 3 reads on; what
// such a stub leaves unread is read quietly, as far as it is whole.
void CheckLeftoverExtensions();

// Driver.FirstEntryRecord: the file position of the header of the first entry
// record (a folder or link, format/extension_record.h) the records held; 0
// when none.
#endif

// The acceptance test for a 0xFE candidate found by the resynchronising scan.
bool RecordCandidateAccepted(const ExtRecordHeader& candidate);

#endif
