// What a test gets back from a run of a program or a subcommand, and the one
// way the tests start a program: fork and exec with the arguments, in a
// folder of the test's choice, with the bytes for standard input (or
// /dev/null, or descriptor 0 closed), standard output and error collected
// apart (or together), resource limits and a umask of the test's choice.
// A watcher the test gives sees the run while it goes and may act on it at
// the moment it chooses: send a signal, type more input, leave the output
// unread so that the child blocks on a full pipe, or close it. The child
// leads a process group of its own; a run that does not end within the time
// given is killed with its group and fails, a process it leaves behind
// holding its output does not keep the test waiting, and whatever is left
// of the group when the run ends is killed, so a test never hangs on a run
// nor leaves a process behind.
//
// On a terminal (RunOptions::terminal) the child runs on a pseudo-terminal of
// its own instead: it leads a new session whose controlling terminal is on
// descriptors 0, 1 and 2, so that what it writes to either stream comes back
// in out (as the terminal shows it, "\n" as "\r\n"), typed keys go in as a
// user's would (Ctrl-C is the terminal's interrupt to its foreground group),
// and the watcher and the outcome see the terminal's modes.
#ifndef SFX_TESTS_SUPPORT_PROCESS_RUN_H
#define SFX_TESTS_SUPPORT_PROCESS_RUN_H

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sfxtest {

struct Outcome {
    int status = -1;  // the exit status; -1 when a signal ended the run
    std::string out, err;
    int signal = 0;   // the signal that ended it
    // On a terminal: its modes once the run had ended; none when no
    // pseudo-terminal could be had.
    std::optional<termios> modes;
};

struct RunOptions;

// A run under way, as its watcher sees it.
class Running {
public:
    pid_t Pid() const { return pid_; }
    const std::string& Out() const { return outcome_.out; }
    const std::string& Err() const { return outcome_.err; }
    void Signal(int sig) const;
    // On a terminal: its modes as they are now, as the child has set them.
    std::optional<termios> Modes() const;
    // More input behind what has gone in so far (with keepInputOpen, or on a
    // terminal, where input stays open to the end), and the end of it (of no
    // effect on a terminal).
    void Type(const std::string& keys) { pending_ += keys; }
    void EndInput() { endInput_ = true; }
    // Off: standard output and error stay in their pipes, so that a child
    // that writes more than they hold waits there; on again, they are read.
    void ReadOutput(bool on) { reading_ = on; }
    // The reader of standard output goes away: its pipe is closed, and the
    // child's next write there fails (SIGPIPE, as a shell leaves it). Not on
    // a terminal, where that would hang it up.
    void CloseOutput() { closeOutput_ = true; }

private:
    friend Outcome RunProgram(const std::string&, const std::vector<std::string>&, const RunOptions&);
    Running(pid_t pid, Outcome& outcome, int terminal) : pid_(pid), terminal_(terminal), outcome_(outcome) {}
    pid_t pid_;
    int terminal_;  // the master side, or -1
    Outcome& outcome_;
    std::string pending_;
    bool endInput_ = false;
    bool reading_ = true;
    bool closeOutput_ = false;
    bool ended_ = false;
};

struct RunOptions {
    std::filesystem::path cwd;      // made when missing; empty: the test's own
    std::string input;              // standard input (closed behind it)
    bool inputFromNull = true;      // no input: /dev/null rather than an empty pipe
    bool inputClosed = false;       // descriptor 0 closed in the child
    bool keepInputOpen = false;     // the input pipe stays open until the watcher ends it
    bool errIntoOut = false;        // standard error into out
    std::vector<std::string> env;   // NAME=VALUE, set in the child besides the test's own
    std::vector<std::pair<int, rlim_t>> limits;  // setrlimit(resource, {value, value}) in the child
    int umask = -1;                 // the child's umask; -1: the test's own
    int outputPipeSize = 0;         // the capacity of the output pipes, when set
    unsigned timeoutSeconds = 60;   // then SIGKILL
    // On a pseudo-terminal of this size (input, cwd, env, limits and umask
    // still count; the pipe options do not, error comes in out).
    bool terminal = false;
    unsigned short terminalRows = 24, terminalColumns = 80;
    // Called once the child has started, whenever output comes, and every
    // millisecond or so, until the child has ended.
    std::function<void(Running&)> watch;
};

// program: a path, or a name without a folder looked up in PATH.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Words separated by blanks, as a shell would split a line without quotes.
std::vector<std::string> Words(const std::string& line);

}  // namespace sfxtest

#endif
