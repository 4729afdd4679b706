/*
 * Ties WorkArea's size to the method-10 layout at compile time.
 */
#include "decoders/work_area.h"

#include "decoders/method10.h"

static_assert(WorkAreaBytes == method10::LayoutEnd, "WorkArea is the method-10 layout");

uint16_t WorkAreaSize() { return WorkAreaBytes; }
