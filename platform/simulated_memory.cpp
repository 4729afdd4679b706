/*
 * Runs a small DOS-style memory manager over a static array, with the bookkeeping in a separate
 * table instead of in the control paragraphs themselves. SimulatedReset must come first, as it
 * creates the program's block, the only one at that point. Resizing that block smaller yields the
 * free space that SimulatedAllocate then hands out, first fit.
 */
#include "platform/simulated_memory.h"

namespace {

constexpr uint16_t ArenaBase = 0x0060;
constexpr uint32_t ArenaParagraphs = 0xA000;
alignas(16) uint8_t Arena[ArenaParagraphs * 16];

// Entries stay in segment order, and each block starts one paragraph past the end of the one
// before, leaving room for its control paragraph.
struct Block {
    uint16_t segment;  // first data paragraph
    uint16_t size;
    bool used;
};
constexpr uint16_t BlockLimit = 64;
Block Blocks[BlockLimit];
uint16_t BlockCount;
uint16_t ProgramSegment;

DosResult Ok(uint16_t value) { return DosResult{value, 0}; }
DosResult Fail(uint16_t code) { return DosResult{code, 1}; }

void Remove(uint16_t i) {
    for (uint16_t j = i; j + 1 < BlockCount; ++j) Blocks[j] = Blocks[j + 1];
    --BlockCount;
}

void MergeFreeBlocks() {
    for (uint16_t i = 0; i + 1 < BlockCount;) {
        Block& a = Blocks[i];
        const Block& b = Blocks[i + 1];
        // After a merge i stays put, so the grown block is tested against its new neighbour.
        if (!a.used && !b.used && static_cast<uint32_t>(a.segment) + a.size + 1 == b.segment) {
            a.size = static_cast<uint16_t>(a.size + 1 + b.size);
            Remove(static_cast<uint16_t>(i + 1));
        } else {
            ++i;
        }
    }
}

// Splits block i so that it keeps size paragraphs; the rest becomes a free
// block behind a control paragraph of its own.
void Split(uint16_t i, uint16_t size) {
    Block& b = Blocks[i];
    // With the table full the block stays whole, and its holder gets more than it asked for.
    if (b.size <= size || BlockCount == BlockLimit) return;
    // Keeping 40 of 100 paragraphs leaves 59, as one goes to the new control paragraph.
    const uint16_t rest = static_cast<uint16_t>(b.size - size - 1);
    for (uint16_t j = BlockCount; j > i + 1; --j) Blocks[j] = Blocks[j - 1];
    Blocks[i + 1] = Block{static_cast<uint16_t>(b.segment + size + 1), rest, false};
    ++BlockCount;
    b.size = size;
}

uint16_t LargestFree() {
    uint16_t largest = 0;
    for (uint16_t i = 0; i < BlockCount; ++i)
        if (!Blocks[i].used && Blocks[i].size > largest) largest = Blocks[i].size;
    return largest;
}

}  // namespace

void SimulatedReset(uint16_t programParagraphs) {
    // At the limit the block runs from 0x61 to just below 0xA060, exactly the arena's end.
    if (programParagraphs > SimulatedMaxProgramParagraphs) programParagraphs = SimulatedMaxProgramParagraphs;
    ProgramSegment = ArenaBase + 1;
    // What DOS leaves beyond the program's block is taken by others: the
    // program shrinks its block and allocates from what it gave back.
    Blocks[0] = Block{ProgramSegment, programParagraphs, true};
    BlockCount = 1;
}

uint16_t SimulatedProgramSegment() { return ProgramSegment; }

// Sets largest only on failure; straight after a reset that is 0, since nothing is free.
DosResult SimulatedAllocate(uint16_t paragraphs, uint16_t* largest) {
    for (uint16_t i = 0; i < BlockCount; ++i) {
        Block& b = Blocks[i];
        if (b.used || b.size < paragraphs) continue;
        Split(i, paragraphs);
        Blocks[i].used = true;
        return Ok(Blocks[i].segment);
    }
    *largest = LargestFree();
    return Fail(DosErrorNoMemory);
}

DosResult SimulatedResize(uint16_t segment, uint16_t paragraphs) {
    for (uint16_t i = 0; i < BlockCount; ++i) {
        Block& b = Blocks[i];
        if (b.segment != segment || !b.used) continue;
        if (paragraphs <= b.size) {
            Split(i, paragraphs);
            MergeFreeBlocks();
            return Ok(segment);
        }
        // Growth works only into a free block directly behind: 40 paragraphs with 59 free behind
        // can reach 100, counting the control paragraph. Otherwise the block is left unchanged.
        if (i + 1 < BlockCount && !Blocks[i + 1].used &&
            static_cast<uint32_t>(b.segment) + b.size + 1 == Blocks[i + 1].segment &&
            static_cast<uint32_t>(b.size) + 1 + Blocks[i + 1].size >= paragraphs) {
            b.size = static_cast<uint16_t>(b.size + 1 + Blocks[i + 1].size);
            Remove(static_cast<uint16_t>(i + 1));
            Split(i, paragraphs);
            return Ok(segment);
        }
        return Fail(DosErrorNoMemory);
    }
    return Fail(DosErrorInvalidBlock);
}

// Segment 0x61 maps to byte 16 of Arena. Segments must lie from 0x60 to 0xA05F, as nothing is
// checked here.
void* SimulatedAddress(uint16_t segment) { return Arena + static_cast<uint32_t>(segment - ArenaBase) * 16u; }
