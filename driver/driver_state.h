// The driver's state: one structure, DriverState, with one instance, Driver,
// in zero-initialised storage on every build, as a decoder keeps all of its
// state in one block. What the units share is named here as they name it;
// what a unit keeps for itself is a sub-structure named for that unit and
// read by it alone.
//
// RunState is one run of the driver (one Start), from the switches to the
// last member's scratch buffers. Start clears all of it in one statement
// (ClearRun), so that nothing a walk left behind meets the next one: the
// windowed stub walks twice in one process, the in-process tests many
// times. The rest of DriverState outlasts a run: what the entry chose
// before Start (the host's --list, --test, --salvage, -q and the bar; zero
// is what the DOS image does) and the solid groups' dictionary block.
// Nothing here is freed.
#ifndef SFX_DRIVER_DRIVER_STATE_H
#define SFX_DRIVER_DRIVER_STATE_H

#include <stdint.h>

#include "format/layout.h"
#ifdef SFX_EXTENSION_RECORDS
#include "format/archive_record.h"
#include "format/extension_record.h"
#include "format/file_join.h"
#include "format/link_rule.h"
#endif
#ifdef SFX_METHOD14
#include "format/method14_member.h"
#endif

// The current member's stored path, NUL-terminated, at most 79 characters.
constexpr uint16_t PathBufferSize = 80;
// DestDir: empty or ending in a backslash or colon; at most 79 characters.
constexpr uint16_t DestDirSize = 80;
#ifdef SFX_EXTENSION_RECORDS
// Longest composed path: the destination, a long name below it, and room
// for the scratch file's name beside it.
constexpr uint16_t OutputPathSize = DestDirSize + ExtensionNameMax + NameFieldSize + 1;
#else
// Longest composed path: 79 (destination) + 79 (stored path) + 13 (name).
constexpr uint16_t OutputPathSize = 172;
#endif

#ifdef SFX_EXTENSION_RECORDS
// The whole-file CRC-32 of an extension record, over a file of one member
// or of several parts. While active, ExpandMember adds the member's bytes
// to crc (0 before a file's first part) as they are written; with last it
// then compares crc with expected, and a mismatch is a CRC mismatch like
// the CRC-16's. A verified part that is not the last ends its line without
// "Finished. ": the file is not whole yet. Tests leave it inactive.
struct WholeFileCheck {
    uint8_t active;
    uint8_t last;
    uint32_t crc;
    uint32_t expected;
};

// The file that a started member opened and its next parts continue: its
// handle stays in OutputHandle, its path in OutputPath (or TemporaryPath
// while it is to replace an old file), up to its last part.
struct JoinedFile {
    uint8_t open;
    uint8_t replacing;
    uint8_t hasTime;
    uint32_t secondsLow;
    int32_t secondsHigh;
    uint32_t nanoseconds;
};
#endif

// ---- each unit's own ------------------------------------------------------

// driver/extract_member.cpp
struct ExtractState {
    // The folders of a path, one prefix after the other, as they are created.
    char FolderPrefix[OutputPathSize];
    char TemporaryPath[OutputPathSize];
    char MemberName[NameFieldSize + 1];
    uint8_t SearchArea[43];
    // Where the joined stored path and name begin in OutputPath: what a
    // refusal shows.
    uint16_t JoinedStart;
#ifdef SFX_EXTENSION_RECORDS
    // Which member belongs to which file when a file comes in parts.
    FileJoin Join;
    JoinedFile Joined;
    // The paths below the destination hold a long name (DosUseLongNames on).
    uint8_t LongNameInUse;
    const char* ShownDestination;
    // The mode the member's file is created with.
    uint16_t CreateMode;
    // The member being expanded in a quiet run, not yet named.
    uint8_t HeldName;
#endif
};

// driver/member_walk.cpp
struct WalkState {
    uint8_t QuietScan;  // the quiet pass: damage is passed over unshown
};

// driver/expand_member.cpp
struct ExpandState {
    uint16_t Fill;  // bytes of the output buffer not yet written
};

// driver/records.cpp
struct RecordsState {
    // File position of the pending record's first data byte.
    uint32_t PendingDataStart;
#ifdef SFX_EXTENSION_RECORDS
    MemberExtension Extension;
    uint8_t ExtensionData[ExtensionRecordMax];
    // A record of ours (taken or damaged) was seen for the current file number.
    uint8_t ExtensionSeen;
    ArchiveExtension Archive;
    uint8_t ArchiveData[ExtensionRecordMax];
    uint8_t ArchiveSeen;
    // The number of the member beyond 65534 being applied.
    uint32_t FarMember;
#endif
};

#ifdef SFX_EXTENSION_RECORDS
// driver/archive_check.cpp: the file being checked.
struct CheckState {
    uint16_t Handle;
    uint32_t FileSize;
};
#endif

#if defined(SFX_EXTENSION_RECORDS) && !defined(SFX_WITHOUT_TREE_ENTRIES)
// The slots of the table of files that hard links name: it takes 3,072
// names, three quarters of them (format/link_rule.h).
constexpr uint32_t LinkedFileSlots = 4096;

// driver/tree_entries.cpp
struct EntriesState {
    uint8_t EntryData[ExtensionRecordMax];
    MemberExtension Entry;
    // The place of a hard link's file, beside OutputPath.
    char FilePath[OutputPathSize];
    // A symbolic link's target, NUL-terminated for the system.
    char TargetText[ExtensionNameMax + 1];
    // The files hard links name, with the identities of those this run
    // completed (driver/tree_entries.h), and the identity a hard link's
    // file must have while the link is made.
    LinkedFileSlot LinkedSlots[LinkedFileSlots];
    LinkedFiles Linked;
    const FileIdentity* LinkedIdentity;
};
#endif

#ifndef SFX_WALK_EXTRACTS_ONLY
// driver/list_and_test.cpp: the sums of --list.
struct ListState {
    uint32_t Listed;
    uint32_t PackedTotal;
    uint32_t ExpandedTotal;
};
#endif

#ifdef SFX_INSTALLER
// driver/installer.cpp
struct InstallState {
    // Files begun and files written in full in this run: a member declined,
    // refused or damaged is begun and never written.
    uint32_t FilesBegun;
    uint32_t FilesWritten;
    // The current file is the program; the program was met, and written.
    uint8_t CurrentIsProgram;
    uint8_t ProgramMet;
    uint8_t ProgramWritten;
    char ProgramPath[OutputPathSize];
    uint16_t ProgramBelow;
    uint8_t TemporaryMade;
    // PrepareInstall ran in this run: the state above is this run's.
    uint8_t Prepared;
};
#endif

#ifdef SFX_METHOD14
// driver/solid_group.cpp: the solid group the walk has open.
struct GroupState {
    uint8_t open;         // the decoder is set up for the group at headAt
    uint8_t ended;        // the decoder has returned 1
    uint32_t headAt;      // position of the head's header
    uint32_t consumedAt;  // position of the first stream byte not consumed
    uint32_t streamEnd;   // position behind the head's data
    uint32_t produced;    // the group's bytes decoded so far
    GroupHead head;
    uint32_t memberStart; // the current member's bytes in the group's output
    uint32_t memberEnd;
};
#endif

// ---- one run ----------------------------------------------------------------

struct RunState {
    // ExitCode only rises (driver/console.h).
    uint8_t ExitCode;

    // Switch flags: 0 until the command line sets them.
    uint8_t OverwriteAll;  // /W
    uint8_t UsePaths;      // /P
    uint8_t NoPause;       // /N
#ifdef SFX_EXTENSION_RECORDS
    // /J (the host's -j, --junk-paths): every member into the destination
    // itself, even where the archive asks for its folders (ArchiveFlagTree).
    uint8_t JunkPaths;
    // No to all, answered at an overwrite question (AskOverwrite).
    uint8_t SkipAllExisting;
    // The last question was answered by the end of the input (AskYesNo).
    uint8_t InputEnded;
#endif

    // The decoder state block and the two I/O buffers with their sizes in bytes.
    uint8_t* WorkArea;
    uint8_t* InputBuffer;
    uint16_t InputBufferSize;
    uint8_t* OutputBuffer;
    uint16_t OutputBufferSize;

    // Two handles on the program's own file, and the member file being written.
    uint16_t MemberHandle;
    uint16_t RecordHandle;
    // The file number whose records are applied next (driver/records.h).
    uint16_t CurrentFileNumber;
    uint16_t OutputHandle;

    // The current member's header, filled by ReadMemberHeader.
    MemberHeader CurrentHeader;
    // Position just past the marker byte of the header or record being read.
    uint32_t MarkPosition;
    char PathBuffer[PathBufferSize];
    // The member file's composed path (driver/extract_member.h).
    char OutputPath[OutputPathSize];

    // The record header pending (driver/records.h).
    ExtRecordHeader PendingRecord;

    // 1 while a member is only tested: the expanded bytes are checked and
    // dropped, OutputHandle is not used.
    uint8_t DiscardOutput;

#ifdef SFX_EXTENSION_RECORDS
    WholeFileCheck WholeCheck;
    // What the records gave the current member and the archive
    // (driver/records.h).
    const MemberExtension* CurrentExtension;
    uint8_t CurrentExtensionDamaged;
    const ArchiveExtension* CurrentArchive;
    uint32_t FirstEntryRecord;
#endif

    ExtractState extract;
    WalkState walk;
    ExpandState expand;
    RecordsState records;
#ifdef SFX_EXTENSION_RECORDS
    CheckState check;
#endif
#if defined(SFX_EXTENSION_RECORDS) && !defined(SFX_WITHOUT_TREE_ENTRIES)
    EntriesState entries;
#endif
#ifndef SFX_WALK_EXTRACTS_ONLY
    ListState list;
#endif
#ifdef SFX_INSTALLER
    InstallState install;
#endif
#ifdef SFX_METHOD14
    GroupState group;
#endif
};

// ---- before and beyond a run ------------------------------------------------

#ifdef SFX_METHOD14
// driver/solid_group.cpp's block, kept from run to run: the groups of the
// next archive decode in it as long as they fit.
struct DictionaryState {
    uint8_t* Block;  // the dictionary, then the decoder's state
    uint32_t BlockSize;
};
#endif

struct DriverState : RunState {
    // Set by the entry before Start, never by the run.
#ifndef SFX_WALK_EXTRACTS_ONLY
    // What the member walk does with each member (driver/list_and_test.h).
    uint8_t WalkAction;
#endif
#ifdef SFX_EXTENSION_RECORDS
    // 1: no first pass (driver/archive_check.h).
    uint8_t SalvageArchive;
    // -q: nothing but errors (driver/console.h).
    uint8_t QuietRun;
    // No progress bar: standard output is a log and --progress did not ask
    // for one (driver/console.h).
    uint8_t NoBar;
#endif
#ifdef SFX_METHOD14
    DictionaryState dictionary;
#endif
};

extern DriverState Driver;

// The start of a run: RunState back to zero; what the entry asked for and
// the dictionary block stay.
inline void ClearRun() { static_cast<RunState&>(Driver) = RunState{}; }

#endif
