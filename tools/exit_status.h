// Exit statuses of sfxtool, the same for every subcommand.
#ifndef SFX_TOOLS_EXIT_STATUS_H
#define SFX_TOOLS_EXIT_STATUS_H

namespace sfx {

enum ExitStatus : int {
    ExitOk = 0,        // everything done and, for test/extract, every member verified
    ExitDamaged = 1,   // a member failed its CRC, could not be expanded or was not
                       // extracted, or the archive holds damaged stretches
    ExitUsage = 2,     // bad command line
    ExitFailure = 3,   // a file could not be read or written, or create refused its input
};

}  // namespace sfx

#endif
