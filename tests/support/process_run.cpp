#include "tests/support/process_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace sfxtest {

namespace {

int64_t NowMilliseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

void Append(int fd, std::string& to, bool& open) {
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) to.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) open = false;  // a terminal's EIO: its end
}

}  // namespace

void Running::Signal(int sig) const {
    if (!ended_) kill(pid_, sig);
}

std::optional<termios> Running::Modes() const {
    termios modes;
    if (terminal_ < 0 || tcgetattr(terminal_, &modes) != 0) return std::nullopt;
    return modes;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& o) {
    Outcome r;
    signal(SIGPIPE, SIG_IGN);  // a child that leaves its input unread
    if (!o.cwd.empty()) std::filesystem::create_directories(o.cwd);
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    int terminal = -1;  // the master side
    const bool fromNull = !o.terminal && !o.inputClosed && !o.keepInputOpen && o.input.empty() && o.inputFromNull;
    pid_t pid;
    if (o.terminal) {
        // The child leads a session of its own (and so a group, which goes
        // with the run as below) on the slave side.
        winsize size = {o.terminalRows, o.terminalColumns, 0, 0};
        pid = forkpty(&terminal, nullptr, nullptr, &size);
        if (pid < 0) {
            r.err = "[no pseudo-terminal]";
            return r;
        }
    } else {
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            r.err = "pipe failed";
            return r;
        }
        if (o.outputPipeSize) {
            fcntl(out[0], F_SETPIPE_SZ, o.outputPipeSize);
            fcntl(err[0], F_SETPIPE_SZ, o.outputPipeSize);
        }
        pid = fork();
    }
    if (pid == 0 && !o.terminal) {
        // A group of its own, so that what the run leaves behind can be
        // found and ended with it.
        setpgid(0, 0);
        if (o.inputClosed) {
            close(0);
        } else if (fromNull) {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        } else {
            dup2(in[0], 0);
        }
        dup2(out[1], 1);
        dup2(o.errIntoOut ? out[1] : err[1], 2);
    }
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        for (const auto& [resource, value] : o.limits) {
            const struct rlimit limit = {value, value};
            setrlimit(resource, &limit);
        }
        if (o.umask >= 0) umask(static_cast<mode_t>(o.umask));
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
        for (const std::string& e : o.env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    // The descriptors input goes to and output and error come from: on a
    // terminal, its master side for input and output alike.
    int inFd = terminal, outFd = terminal, errFd = -1;
    bool inputPipe = true;
    if (o.terminal) {
        fcntl(terminal, F_SETFD, FD_CLOEXEC);
        fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
    } else {
        setpgid(pid, pid);  // whichever of the two comes first
        close(in[0]);
        close(out[1]);
        close(err[1]);
        inFd = in[1];
        outFd = out[0];
        errFd = err[0];
        inputPipe = !o.inputClosed && !fromNull;
        if (!inputPipe) close(in[1]);
        else fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);  // a write never waits on the child
    }
    // Input, output and error at once, so that neither side waits on a full
    // pipe; the deadline kills a run that would not end.
    Running running(pid, r, terminal);
    std::string input = o.input;
    size_t written = 0;
    bool inOpen = inputPipe, outOpen = true, errOpen = !o.terminal, outClosed = false;
    const time_t deadline = time(nullptr) + o.timeoutSeconds;
    bool killed = false;
    // Once the child has ended, what it wrote is read to the end; a process
    // it left behind that holds the pipes open without writing does not hold
    // up the test for long (and is ended below).
    int status = 0;
    bool ended = false;
    int64_t lastHeard = NowMilliseconds();
    while (outOpen || errOpen) {
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
            ended = running.ended_ = true;  // from now on the pid may be another's
            running.reading_ = true;
            lastHeard = NowMilliseconds();
        }
        if (o.watch && !killed && !ended) {
            o.watch(running);
            input += running.pending_;
            running.pending_.clear();
            if (running.closeOutput_ && outOpen && !o.terminal) {
                close(out[0]);
                outOpen = false;
                outClosed = true;
            }
        }
        if (inOpen && !o.terminal && written == input.size() && (!o.keepInputOpen || running.endInput_)) {
            close(in[1]);
            inOpen = false;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (running.reading_) {
            if (outOpen) fds[n++] = {outFd, POLLIN, 0};
            if (errOpen) fds[n++] = {errFd, POLLIN, 0};
        }
        if (inOpen && written < input.size()) fds[n++] = {inFd, POLLOUT, 0};
        const int ready = poll(fds, n, o.watch ? 1 : 1000);
        if (time(nullptr) > deadline && !killed && !ended) {
            kill(-pid, SIGKILL);
            killed = true;
            // Whatever the watcher held back, the pipes are read to their end.
            running.reading_ = true;
            r.err += "[killed after " + std::to_string(o.timeoutSeconds) + " s]";
        }
        if (ready <= 0) {
            if (ended && NowMilliseconds() - lastHeard > 1000) {
                r.err += "[output left open by a process the run left behind]";
                break;
            }
            continue;
        }
        lastHeard = NowMilliseconds();
        for (nfds_t i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].events == POLLOUT) {
                const ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 && errno != EAGAIN && errno != EINTR) {
                    if (!o.terminal) close(inFd);
                    inOpen = false;
                }
            } else if (fds[i].fd == outFd) {
                Append(outFd, r.out, outOpen);
            } else {
                Append(errFd, r.err, errOpen);
            }
        }
    }
    if (!o.terminal) {
        if (inOpen) close(in[1]);
        if (!outClosed) close(out[0]);
        close(err[0]);
    }
    // A child that closed its output may still run: the deadline holds here
    // too.
    while (!ended) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        } else if (time(nullptr) > deadline && !killed) {
            kill(-pid, SIGKILL);
            killed = true;
            r.err += "[killed after " + std::to_string(o.timeoutSeconds) + " s]";
        } else {
            poll(nullptr, 0, 1);
        }
    }
    if (o.terminal) {
        r.modes = running.Modes();
        close(terminal);
    }
    // Whatever is left of the run's group goes with it: a test leaves no
    // process behind.
    kill(-pid, SIGKILL);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : line + ' ') {
        if (c != ' ' && c != '\t') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

}  // namespace sfxtest
