// The program an installer names, on Windows: not started yet by this
// build; the stub says so and ends with 126.
#include "platform/program_services.h"

void DosNoteProgramFile(uint16_t) {}
uint8_t DosProgramWanted() { return 1; }
ProgramStart DosRunProgram(const char*, const char*, const uint8_t*, uint16_t, uint8_t* status) {
    *status = 0;
    return ProgramStartFailed;
}
void DosShowProgram(const char*, const uint8_t*, uint16_t) {}
uint8_t DosMakeTemporaryFolder(uint16_t* error) {
    *error = 5;
    return 0;
}
const char* DosTemporaryFolder() { return ""; }
uint8_t DosKeepTemporaryFolder() { return 0; }
uint8_t DosRemoveTemporaryFolder() { return 1; }
