// What a test gets back from a run of a program or a subcommand, and the one
// way the tests start a program: fork and exec with the arguments, in a
// folder of the test's choice, with the bytes for standard input (or
// /dev/null), standard output and error collected apart (or together).
// A run that does not end within the time given is killed and fails, so a
// test never hangs on it.
#ifndef SFX_TESTS_SUPPORT_PROCESS_RUN_H
#define SFX_TESTS_SUPPORT_PROCESS_RUN_H

#include <filesystem>
#include <string>
#include <vector>

namespace sfxtest {

struct Outcome {
    int status = -1;  // the exit status; -1 when a signal ended the run
    std::string out, err;
    int signal = 0;   // the signal that ended it
};

struct RunOptions {
    std::filesystem::path cwd;      // made when missing; empty: the test's own
    std::string input;              // standard input (closed behind it)
    bool inputFromNull = true;      // no input: /dev/null rather than an empty pipe
    bool errIntoOut = false;        // standard error into out
    std::vector<std::string> env;   // NAME=VALUE, set in the child besides the test's own
    unsigned timeoutSeconds = 60;   // then SIGKILL
};

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace sfxtest

#endif
