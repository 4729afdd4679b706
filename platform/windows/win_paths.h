// DOS paths as Win32 file names, and the confinement below the destination.
//
// Except for long names from extension records (UTF-8, see WinWidePath),
// every DOS string the stub holds is code page 437 bytes, the destination and
// the program's own path included (the command line is converted to them on
// the way in). WinWidePath is the one place where such bytes become the
// UTF-16 name that the wide-character file calls take: each byte is its
// glyph, so GR\x9A\xE1E.TXT is the file GRÜßE.TXT. The program's own path,
// which the code page may not spell, is the one exception: its DOS string
// stands for the module's real UTF-16 path.
//
// A path that begins with the confined prefix (the destination the user
// named) is resolved by taking the destination as the system resolves it,
// then opening each folder below it in turn without following a reparse
// point (FILE_FLAG_OPEN_REPARSE_POINT) and checking that it is a folder and
// no reparse point (a symbolic link, a junction, a mount point): one fails
// with DosErrorLinkInPath. The caller then acts on the full name, without
// following a reparse point in the last component either.
//
// Stance on races: each folder on the way stays open (for listing, so that
// the open takes part in sharing), shared for reading and writing but not
// for deletion, until the caller's action on the last component is done.
// While it is held open, Windows lets no one rename, delete or replace it,
// so no link can take its place between the check and the use. A folder
// that someone else holds open without sharing cannot be held; it is then
// checked by its attributes alone, and a link put in its place between that
// check and the use would be followed: only a local user who may write to
// the destination can stage that, and such a user can put anything there
// anyway. The last component is never followed, whenever a reparse point
// appears there. The destination itself is the user's choice and is not
// held.
#ifndef SFX_PLATFORM_WINDOWS_WIN_PATHS_H
#define SFX_PLATFORM_WINDOWS_WIN_PATHS_H

#include <stdint.h>

constexpr uint16_t WinPathMax = 1024;        // UTF-16 units of a resolved name
// Folders held on the way below the destination: as many as a name of
// WinPathMax units can have, so that depth is bounded by length alone.
constexpr uint16_t WinHeldFolderLimit = WinPathMax / 2;

// A resolved path: the Win32 name, whether it lies below the destination,
// and the folders held open on the way there.
struct WinTarget {
    wchar_t name[WinPathMax];
    bool confined;
    uint16_t heldCount;
    void* held[WinHeldFolderLimit];
    uint16_t rest;      // where the part below the destination begins in name
    uint16_t borrowed;  // the first held folders are the kept ones (WinResolvePath)
    bool lends;         // the kept folders are this target's until it is released
};

// The result of WinResolvePath when a reparse point (or a "." or ".."
// component) stands where a folder below the destination must be.
constexpr uint32_t WinLinkInPath = 0xFFFFFFFFu;

// The result of WinWidePath (and WinResolvePath) for a long name that
// Windows cannot hold as a file name.
constexpr uint32_t WinNameRefused = 0xFFFFFFFEu;

// The code page 437 bytes of dos as UTF-16 into out (WinPathMax units, NUL
// included); the program's path gives the module's own name. While long
// names are on (WinUseLongNames), the part below the destination is UTF-8
// instead, and a component that Windows cannot hold is refused rather than
// changed into another name: one holding a colon or <>"|?*, one ending in a
// dot or a blank, a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, CLOCK$, with any extension), or bytes that are not UTF-8. 0,
// ERROR_FILENAME_EXCED_RANGE when it does not fit, or WinNameRefused.
uint32_t WinWidePath(const char* dos, wchar_t* out);

#ifdef SFX_EXTENSION_RECORDS
// DosUseLongNames: how WinWidePath reads the part below the destination.
void WinUseLongNames(bool on);
#endif

// dosPrefix as DestDir holds it; an empty prefix confines the relative paths
// (the current directory is the destination). nullptr ends confinement.
void WinConfineBelow(const char* dosPrefix);

// The program's own path: its DOS form (as the environment block carries
// it) and the module's real name that the DOS form stands for.
void WinSetProgramPath(const char* dos, const wchar_t* wide);

// 0, a Win32 error code, WinLinkInPath or WinNameRefused. On failure nothing stays held.
//
// The folders a released target held stay open as the kept folders (one
// chain, down to the deepest): a later path below the destination that
// runs through the same folders takes them as they are, held all along, so
// that a walk through a tree 200 folders deep opens each folder once
// rather than once for every path below it. While one target has the kept
// folders, another resolved at the same time (the second path of a rename
// or a hard link) holds folders of its own.
uint32_t WinResolvePath(const char* dos, WinTarget& target);
void WinReleaseTarget(WinTarget& target);
// Closes the kept folders: before the current directory changes, before
// the destination does, and before a program of the archive runs there.
void WinForgetFolders();

#endif
