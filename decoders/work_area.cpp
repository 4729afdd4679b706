#include "decoders/work_area.h"

uint16_t WorkAreaSize() { return WorkAreaBytes; }
