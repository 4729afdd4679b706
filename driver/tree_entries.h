// The folders and links of the tree (entry records, format/extension_record.h),
// made once every member of the run is in place: the folders first (empty
// ones too), then the links, so that no member is ever written through a
// link this run made, then the folders' modes and times, deepest first as
// the records stand, since making what a folder holds changes its time and
// a folder without write permission could not take it. Links are judged by
// the link rule (format/link_rule.h) where they are placed: a symbolic link
// by its target, refused with "Unsafe link refused: NAME -> TARGET"; a hard
// link made only to a file this run completed, else refused with "Unsafe
// link refused: NAME to TARGET" (ExitCode 1 for either). Without /P the
// folders are not made and each link goes to the destination itself under
// its last name. Host builds only: the DOS stub never reads them.
#ifndef SFX_DRIVER_TREE_ENTRIES_H
#define SFX_DRIVER_TREE_ENTRIES_H

#include <stdint.h>

// The table of the files hard links name (LinkedFileSlots, in
// driver/driver_state.h) takes 3,072 names; a link to a file beyond them
// is refused as one to a file the run did not complete. The names are
// learnt before the walk, so that only those files' identities are noted,
// whatever the number of members.
//
// Before the walk (UsePaths settled): reads the entry records once and
// takes the name of each hard link's file as it will be placed.
void LearnLinkedFiles(const char* destDir);
// From member extraction: a file of this run, verified whole and open as
// handle, that is to take its place at below (the path under the
// destination, '\\' between names). Its identity is kept when a hard link
// names it; a file that then fails to take its place is never reached, as
// the link compares the object it finds at the name.
void NoteLinkedFile(const char* below, uint16_t handle);

// Reads the entry records again from FirstEntryRecord (driver/records.h),
// on RecordHandle, once per step; nothing when there are none.
void MakeTreeEntries(const char* destDir);

// --list (listing) and --test: the entries after the members, read as
// MakeTreeEntries reads them and nothing made: a line each for --list
// (kind, name, target, "(unsafe: refused)"), and for --test each judged as
// extraction judges it, with the same refusals and exit code. A damaged
// entry record raises ExitCode to 1 in both.
void ShowTreeEntries(const char* destDir, bool listing);

#endif
