// The walk's other two actions, for the host stub's --list and --test: one
// line of the member table per member (method, sizes, ratio, DOS date and
// time, CRC, stored path and name, as sfxtool list shows them), or each
// member expanded and checked against its CRC with nothing written. Neither
// asks a question or touches the destination.
#ifndef SFX_DRIVER_LIST_AND_TEST_H
#define SFX_DRIVER_LIST_AND_TEST_H

#include <stdint.h>

#include "driver/driver_state.h"

enum : uint8_t {
    WalkExtracts = 0,
    WalkLists = 1,
    WalkTests = 2,
};

// What the member walk does with each member (Driver.WalkAction); WalkExtracts
// unless the host entry chose otherwise before Start.

// The table's heading, before the first member.
void PrintListHeading();
// The current member's row, numbered from 1.
void ListMember();
// The count and the sums behind the last member.
void PrintListTotals();
// The current member through extraction's rules (its name judged, the
// parts of a file joined, every CRC checked) into nothing: "Testing ", the
// name, the bar, then "Finished. " or "CRC mismatch, file damaged.".
void TestMember();

#endif
