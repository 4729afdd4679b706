// The same unit over the stub's own folders only: every build of a stub
// compiles it, so that the refusal of stub_includes_tool.cpp is the missing
// header and not a broken command.
#include "decoders/decoder_contract.h"
#include "driver/startup.h"
#include "format/layout.h"
#include "format/stub_fields.h"
#include "platform/dos_services.h"

uint8_t StubSideMarker() { return MemberMarker; }
