// Helpers for the sfxtool tests: a scratch directory removed afterwards,
// small file utilities, and running a program with its output captured.
#ifndef SFX_TESTS_TOOL_TEST_UTIL_H
#define SFX_TESTS_TOOL_TEST_UTIL_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/support/process_run.h"
#include "tests/support/stored_member.h"
#include "tests/support/temp_folder.h"

namespace tooltest {

namespace fs = std::filesystem;

class ScratchDir {
public:
    ScratchDir() : folder_("sfxtool-test"), path_(folder_.Path()) {}
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

private:
    sfxtest::TempFolder folder_;
    fs::path path_;
};

// A stored member of the given text, CRC filled in, dated as given.
inline sfx::MemberPlan StoredMember(const std::string& name, const std::string& data, const std::string& path,
                                    uint16_t date, uint16_t time) {
    sfx::MemberPlan m = sfxtest::StoredMember(name, data);
    m.fileDate = date;
    m.fileTime = time;
    m.storedPath = path;
    return m;
}

inline void WriteFile(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
    WriteFile(path, std::string(data.begin(), data.end()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime find out whether daylight saving time holds on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

inline void SetMtime(const std::string& path, time_t when) {
    struct timespec t[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

inline time_t Mtime(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Files below dir, relative, sorted.
inline std::vector<std::string> Tree(const fs::path& dir) {
    std::vector<std::string> out;
    // A folder that was never made counts as an empty one.
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out.push_back(fs::relative(e.path(), dir).generic_string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

struct Run {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// A command line through the shell, with no input; a run that would not end
// is killed (status -1) rather than hold up the suite.
inline Run RunCommand(const std::string& command) {
    sfxtest::RunOptions o;
    o.errIntoOut = true;
    o.timeoutSeconds = 300;
    const sfxtest::Outcome r = sfxtest::RunProgram("/bin/sh", {"-c", command}, o);
    return {r.status, r.out};
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace tooltest

#endif
