#include "tests/support/wine_harness.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace winetest {

namespace {

std::string Quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Wine's environment for every call: the prefix, no display, no messages,
// UTF-8 words on the command line.
std::string Environment(const fs::path& prefix) {
    return "env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=" + Quoted(prefix.string()) +
           " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' LC_ALL=C.UTF-8 ";
}

struct PrefixHolder {
    fs::path base;
    fs::path prefix;
    std::string why;
    bool tried = false;

    ~PrefixHolder() {
        if (prefix.empty()) return;
        std::system((Environment(prefix) + "wineserver -k >/dev/null 2>&1").c_str());
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

PrefixHolder Holder;

// Runs the shell command in a process group of its own and returns its wait
// status; one that has not ended within seconds is killed with its group,
// and so is every process of the prefix, whose server is then started
// again for the runs behind (*killed set). Only then: a run that ends
// leaves the prefix's own processes running for the next.
int RunWithDeadline(const std::string& cmd, unsigned seconds, bool* killed) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/bash", "bash", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);  // either side may come first
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) break;
        poll(nullptr, 0, 20);
    }
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *killed = true;
    const std::string env = Environment(Holder.prefix);
    std::system((env + "wineserver -k >/dev/null 2>&1; " + env + "wineserver -w >/dev/null 2>&1; " + env +
                 "wineserver -p >/dev/null 2>&1")
                    .c_str());
    return status;
}

}  // namespace

std::string WineProgram() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
        fs::path p = fs::path(dir) / "wine";
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

const fs::path& Prefix(std::string* why) {
    if (!Holder.tried) {
        Holder.tried = true;
        if (WineProgram().empty()) {
            Holder.why = "wine is not installed";
        } else {
            std::string pattern = (fs::temp_directory_path() / "sfxwine.XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                Holder.why = "no temporary folder";
            } else {
                Holder.base = pattern;
                const fs::path prefix = Holder.base / "prefix";
                const std::string boot = Environment(prefix) + "wineboot -i >/dev/null 2>&1 && " +
                                         Environment(prefix) + "wineserver -w >/dev/null 2>&1";
                if (std::system(boot.c_str()) != 0 || !fs::exists(prefix / "dosdevices")) {
                    Holder.why = "wineboot could not make a prefix";
                    std::error_code ignored;
                    fs::remove_all(Holder.base, ignored);
                } else {
                    Holder.prefix = prefix;
                    // One server for every run, kept until the end: a run
                    // that starts while an idle server is going away fails.
                    std::system((Environment(prefix) + "wineserver -p >/dev/null 2>&1").c_str());
                    fs::create_directories(Holder.base / "drive");
                    for (const char* drive : {"t:", "a:"}) {
                        std::error_code ignored;
                        fs::remove(prefix / "dosdevices" / drive, ignored);
                        fs::create_directory_symlink(Holder.base / "drive", prefix / "dosdevices" / drive);
                    }
                }
            }
        }
    }
    if (why) *why = Holder.why;
    return Holder.prefix;
}

std::string WineEnvironment(const std::string& display) {
    const std::string words = Environment(Prefix(nullptr));
    if (display.empty()) return words;
    return words + "DISPLAY=" + Quoted(display) + " ";
}

const fs::path& FreshDrive() {
    static fs::path drive;
    drive = Holder.base / "drive";
    for (const auto& e : fs::directory_iterator(drive)) fs::remove_all(e.path());
    return drive;
}

WineOutcome RunUnderWine(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
                         const std::string& keys, bool pipes, unsigned deadlineSeconds) {
    WineOutcome out;
    const fs::path& prefix = Prefix(nullptr);
    if (prefix.empty()) return out;
    const fs::path io = Holder.base / "io";
    fs::create_directories(io);
    {
        std::ofstream k(io / "KEYS.TXT", std::ios::binary | std::ios::trunc);
        k << keys;
    }
    const std::string keysFile = Quoted((io / "KEYS.TXT").string()), outFile = Quoted((io / "OUT.TXT").string());
    std::string cmd = "cd " + Quoted(cwd.string()) + " && ";
    if (pipes) cmd += "cat " + keysFile + " | ";
    // Output here is a file or a pipe, where the stubs draw no bar unless
    // asked: the runs read the bar back as a console would get it.
    cmd += Environment(prefix) + "wine " + Quoted(program) + " --progress";
    for (const std::string& a : args) cmd += " " + Quoted(a);
    const std::string errFile = Quoted((io / "ERR.TXT").string());
    cmd += pipes ? " 2>" + errFile + " | cat > " + outFile + "; exit ${PIPESTATUS[1]}"
                 : " < " + keysFile + " > " + outFile + " 2>" + errFile;
    // Now and then, on a loaded machine, Wine's launcher fails before the
    // program starts ("Application could not be started ... ShellExecuteEx
    // failed"): nothing of the program ran, so the run is made again.
    for (int attempt = 0;; ++attempt) {
        bool killed = false;
        const int status = RunWithDeadline(cmd, deadlineSeconds, &killed);
        out.ran = !killed && WIFEXITED(status);
        out.exitCode = out.ran ? WEXITSTATUS(status) : -1;
        std::ifstream in(io / "OUT.TXT", std::ios::binary);
        out.console.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::ifstream err(io / "ERR.TXT", std::ios::binary);
        out.errors.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        if (killed) {
            const std::string said = program + " killed after " + std::to_string(deadlineSeconds) + " s under Wine";
            out.errors += "[" + said + "]";
            ADD_FAILURE() << said << "\nits output:\n" << out.console;
            return out;
        }
        const bool launcherFailed = out.console.rfind("Application could not be started", 0) == 0 &&
                                    out.console.find("ShellExecuteEx failed") != std::string::npos;
        if (!launcherFailed || attempt == 2) return out;
    }
}

}  // namespace winetest
