// A stub-side unit that reaches for the tool side of the archive: every build
// of a stub must refuse it, since the writer's header (standard library,
// exceptions) is not on any stub build's include path.
#include "format/layout.h"
#include "archive/sfx_writer.h"

uint8_t StubSideMarker() { return MemberMarker; }
