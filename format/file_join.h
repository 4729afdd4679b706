// Which file a member belongs to when a file too large for one member is
// carried in parts (members NAME.001, NAME.002 ... with extension records
// that say "part k"). The one rule for the host stubs and sfxtool: called
// once per member in walk order, it says whether the member is a file of
// its own, opens a file that later members continue, continues or ends the
// open one, or must be dropped. Freestanding.
#ifndef SFX_FORMAT_FILE_JOIN_H
#define SFX_FORMAT_FILE_JOIN_H

#include <stdint.h>

#include "format/extension_record.h"

enum JoinStep : uint8_t {
    JoinAlone,         // a file of its own
    JoinStarts,        // opens a file that the next members continue
    JoinContinues,     // a middle part of the open file
    JoinEnds,          // the last part: the open file is whole behind it
    JoinInconsistent,  // its record does not fit the walk (a part with no
                       // file open, a whole size below its own): extract it
                       // as a file of its own under its 8.3 name, status 1;
                       // the parts right behind it are dropped
    JoinDropped,       // a part of a file given up earlier: not extracted
};

struct FileJoin {
    uint8_t state;       // internal: idle, open, dropping
    uint16_t nextPart;   // the part number the open file waits for
    uint32_t remaining;  // bytes the open file still lacks
    uint32_t wholeSize;  // of the open file
    uint32_t wholeCrc32; // expected over the open file's bytes
};

void JoinReset(FileJoin* join);

// ext: the member's extension record as taken, or null when it has none (or
// it was passed over). *cutShort is set when a file was open and this
// member does not continue it in order or is larger than what it lacks:
// that file is incomplete and must be removed as damaged; the member itself
// is then judged as if no file had been open (a lying part is dropped).
JoinStep JoinNextMember(FileJoin* join, const MemberExtension* ext, uint32_t expandedSize,
                        bool* cutShort);

// The open file failed (CRC, write error, declined, refused): its remaining
// parts are dropped.
void JoinAbandon(FileJoin* join);

// The member just judged carried a record of ours that is damaged: it may
// have started a file, so the parts right behind it are dropped, never
// extracted as files of their own.
void JoinRecordDamaged(FileJoin* join);

// True while a file is open: at the end of the walk it is cut short.
bool JoinIsOpen(const FileJoin* join);

#endif
