#include "format/file_join.h"

enum : uint8_t {
    JoinIdle,      // no file open
    JoinOpen,      // a file started; nextPart and remaining tell what it lacks
    JoinDropping,  // the open file was given up: its parts are passed over
};

void JoinReset(FileJoin* join) {
    join->state = JoinIdle;
    join->nextPart = 0;
    join->remaining = 0;
    join->wholeSize = 0;
    join->wholeCrc32 = 0;
}

void JoinAbandon(FileJoin* join) {
    if (join->state == JoinOpen) join->state = JoinDropping;
}

void JoinRecordDamaged(FileJoin* join) {
    if (join->state == JoinIdle) join->state = JoinDropping;
}

bool JoinIsOpen(const FileJoin* join) { return join->state == JoinOpen; }

JoinStep JoinNextMember(FileJoin* join, const MemberExtension* ext, uint32_t expandedSize,
                        bool* cutShort) {
    *cutShort = false;
    const bool isPart = ext && (ext->has & HasPart);
    if (join->state == JoinOpen) {
        if (isPart && ext->part == join->nextPart && expandedSize <= join->remaining) {
            join->remaining -= expandedSize;
            ++join->nextPart;
            if (join->remaining != 0) return JoinContinues;
            join->state = JoinIdle;
            return JoinEnds;
        }
        // The open file will never be whole; a part that lies about its
        // place or its size belongs to it and goes with it.
        *cutShort = true;
        join->state = JoinDropping;
    }
    if (join->state == JoinDropping) {
        if (isPart) return JoinDropped;
        join->state = JoinIdle;
    }
    if (isPart || (ext && (ext->has & HasWhole) && ext->wholeSize < expandedSize)) {
        // Whatever file it belonged to cannot be joined: its other parts go.
        join->state = JoinDropping;
        return JoinInconsistent;
    }
    if (!ext || !(ext->has & HasWhole)) return JoinAlone;
    if (ext->wholeSize == expandedSize) return JoinAlone;
    join->state = JoinOpen;
    join->nextPart = 2;
    join->remaining = ext->wholeSize - expandedSize;
    join->wholeSize = ext->wholeSize;
    join->wholeCrc32 = ext->wholeCrc32;
    return JoinStarts;
}
