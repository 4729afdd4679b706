// From start-up assembly to the program's entry.
#include "driver/startup.h"
#include "platform/dos/dos_platform.h"

extern "C" void DosPlatformMain() {
    DosPlatformInit();
    Start();
}
