// Opening a self-extracting file for list, test and extract: the file kept
// open and read in pieces, its archive walked once, and the warnings the
// walk's damage gives.
#ifndef SFX_TOOLS_ARCHIVE_LOADER_H
#define SFX_TOOLS_ARCHIVE_LOADER_H

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "archive/sfx_reader.h"
#include "tools/stub_info.h"

namespace sfx {

struct LoadedArchive {
    std::unique_ptr<ByteSource> file;  // the file, open, read in pieces
    Archive archive;  // everything but the members (see ForEachMember)
    StubInfo stub;  // what stands in front of the archive, and its signature
};

// Whether the loaded archive keeps its members (a few hundred bytes each)
// or only what the walk meets besides them, for a caller that walks the
// members with ForEachMember (memory that does not grow with their count).
enum class LoadMode { Everything, Streamed };

// Opens the file and walks its archive once; throws std::runtime_error when the
// file cannot be read or holds no archive. A file of 4 GiB or more is
// refused from its size, since the stub's positions are 32-bit.
LoadedArchive LoadArchive(const std::string& path, LoadMode mode = LoadMode::Everything);

// Walks the members again, handing each to each with its records applied;
// nothing is kept per member.
void ForEachMember(const LoadedArchive& l, const MemberSink& each);

// One line for a damaged stretch, as the stub's walk would report it.
std::string DamageText(const Damage& d);

// A warning on err for each damaged stretch, a missing end marker and
// extension records that belong to no member.
void ReportDamage(const Archive& a, std::ostream& err);

// True when the walk met damage (the records' included).
bool ArchiveDamaged(const Archive& a);

// The compressed bytes present, for a progress bar over every member.
uint64_t TotalPacked(const Archive& a);

}  // namespace sfx

#endif
