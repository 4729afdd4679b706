#include "tools/tool_extract.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/member_path.h"
#include "tools/exit_status.h"
#include "tools/file_io.h"
#include "tools/member_expander.h"
#include "tools/member_selection.h"
#include "tools/progress.h"
#include "tools/text_out.h"
#include "tools/tool_list.h"

namespace sfx {

namespace {

uint64_t TotalPacked(const Archive& a) {
    uint64_t t = 0;
    for (const auto& m : a.members) t += m.dataPresent;
    return t;
}

std::string Shown(const Member& m) { return Printable(m.storedPath + m.name, false); }

// Opens (creating when missing) each directory below dirFd without following
// symbolic links, so a link planted in DIR cannot lead the file elsewhere.
// A link in place of a folder sets unsafe: the member is refused as the stub
// refuses it, not failed as a disk error.
int OpenDirs(int dirFd, const std::vector<std::string>& parts, std::string& why, bool& unsafe) {
    unsafe = false;
    int fd = ::dup(dirFd);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (::mkdirat(fd, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            why = SystemError("cannot create directory " + parts[i]);
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            struct stat st;
            if (::fstatat(fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                why = "refused: a symbolic link stands in place of the folder " + parts[i];
                unsafe = true;
                ::close(fd);
                return -1;
            }
            why = SystemError("cannot enter directory " + parts[i]);
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    return fd;
}

bool DosTimeToTimespec(uint16_t date, uint16_t time, timespec& ts) {
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = 1980 + (date >> 9);
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > days[tm.tm_mon] ||
        (tm.tm_mon == 1 && tm.tm_mday == 29 && !leap) || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59)
        return false;  // a damaged date: the file keeps the time it was written
    ts.tv_sec = std::mktime(&tm);
    ts.tv_nsec = 0;
    return ts.tv_sec != -1;
}

// " (method 11, 38.2%)": what -v adds to a member's line.
std::string MethodNote(const Member& m) {
    const std::string ratio = RatioText(m.header.compressedSize, m.header.expandedSize);
    return " (" + MethodName(m.header.method) + (ratio == "-" ? "" : ", " + ratio + "%") + ")";
}

std::string Elapsed(std::chrono::steady_clock::time_point started) {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.2f s", s);
    return buf;
}

// The temporary file being written, for the signal handlers: its folder and
// name. Set only while signals are held back, so that a handler sees either
// no file or the whole of it.
volatile sig_atomic_t TempFolder = -1;
char TempName[64];

void RemoveTempAndEnd(int sig) {
    if (TempFolder >= 0) ::unlinkat(TempFolder, TempName, 0);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

const int Interrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The handlers for the length of one extraction; the old ones come back.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction sa {};
        sa.sa_handler = RemoveTempAndEnd;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < 4; ++i) ::sigaction(Interrupts[i], &sa, &saved_[i]);
        // Past a file-size limit the write fails and the file is removed.
        ::sigaction(SIGXFSZ, nullptr, &savedSize_);
        ::signal(SIGXFSZ, SIG_IGN);
    }
    ~InterruptGuard() {
        for (size_t i = 0; i < 4; ++i) ::sigaction(Interrupts[i], &saved_[i], nullptr);
        ::sigaction(SIGXFSZ, &savedSize_, nullptr);
    }
    // Runs f with the interrupts held back.
    template <typename F>
    static void Held(F f) {
        sigset_t block, old;
        sigemptyset(&block);
        for (int sig : Interrupts) sigaddset(&block, sig);
        ::sigprocmask(SIG_BLOCK, &block, &old);
        f();
        ::sigprocmask(SIG_SETMASK, &old, nullptr);
    }

private:
    struct sigaction saved_[4];
    struct sigaction savedSize_;
};

void ReportDamage(const Archive& a, std::ostream& err) {
    for (const auto& d : a.damage) err << "sfxtool: warning: " << DamageText(d) << "\n";
    if (!a.endMarker) err << "sfxtool: warning: no end marker; the archive is cut short\n";
}

}  // namespace

std::vector<std::string> SafeOutputParts(const std::string& storedPath, const std::string& name) {
    // The stub joins the two without a separator and creates directories at
    // each backslash, so the joined string is what has to be safe.
    if (!MemberPathIsSafe(storedPath.c_str(), name.c_str())) return {};
    const std::string joined = storedPath + name;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t bs = joined.find('\\', start);
        parts.push_back(joined.substr(start, bs == std::string::npos ? std::string::npos : bs - start));
        if (bs == std::string::npos) break;
        start = bs + 1;
    }
    return parts;
}

int RunTest(const std::string& path, bool quiet, std::ostream& out, std::ostream& err,
            const MemberPatterns& select, bool verbose) {
    LoadedArchive l;
    try {
        l = LoadArchive(path);
    } catch (const std::exception& e) {
        err << "sfxtool: test: " << e.what() << "\n";
        return ExitFailure;
    }
    const Archive& a = l.archive;
    ReportDamage(a, err);
    size_t failed = 0, tested = 0;
    uint64_t before = 0;
    Selection selection(select);
    const auto started = std::chrono::steady_clock::now();
    Progress bar("test", TotalPacked(a), quiet);
    for (const Member& m : a.members) {
        if (!selection.Takes(m.storedPath, m.name)) {
            before += m.dataPresent;
            continue;
        }
        ++tested;
        const auto e = ExpandMemberData(
            m.header.method, *l.file, m.dataOffset, m.dataPresent, [](const uint8_t*, size_t) { return true; },
            [&](uint64_t consumed) { bar.Update(before + consumed); }, m.header.expandedSize);
        before += m.dataPresent;
        std::string verdict = "OK";
        if (!e.complete)
            verdict = e.problem;
        else if (e.crc != m.header.crc)
            verdict = "CRC mismatch";
        if (verdict != "OK") ++failed;
        if (!quiet || verdict != "OK") {
            bar.Finish();
            (verdict == "OK" ? out : err) << (verdict == "OK" ? "  OK      " : "  FAILED  ") << Shown(m)
                                          << (verdict == "OK" ? "" : ": " + verdict)
                                          << (verbose ? MethodNote(m) : std::string()) << "\n";
        }
    }
    bar.Finish();
    const bool damaged = !a.damage.empty() || !a.endMarker;
    const bool unmatched = selection.ReportUnmatched(err);
    if (!quiet || failed || damaged)
        out << tested << " member" << (tested == 1 ? "" : "s") << " tested, " << failed << " failed"
            << (damaged ? ", archive damaged" : "") << "\n";
    if (verbose) out << Elapsed(started) << "\n";
    return failed || damaged || unmatched ? ExitDamaged : ExitOk;
}

namespace {

// extract -p: the selected members' bytes one behind the other on out, as
// they are expanded; a member that then fails its check is reported (its
// bytes have gone out already, as with any stream) and the status says so.
int PipeMembers(const LoadedArchive& l, const ExtractOptions& o, std::ostream& out, std::ostream& err) {
    const Archive& a = l.archive;
    int status = a.damage.empty() && a.endMarker ? ExitOk : ExitDamaged;
    Selection selection(o.select);
    for (const Member& m : a.members) {
        if (!selection.Takes(m.storedPath, m.name)) continue;
        if (!MethodIsExpandable(m.header.method)) {
            err << "sfxtool: " << Shown(m) << ": compression type " << int(m.header.method) << " not supported\n";
            status = std::max<int>(status, ExitDamaged);
            continue;
        }
        const auto e = ExpandMemberData(
            m.header.method, *l.file, m.dataOffset, m.dataPresent,
            [&](const uint8_t* p, size_t n) {
                out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
                return static_cast<bool>(out);
            },
            {}, m.header.expandedSize);
        if (!out) {
            err << "sfxtool: extract: standard output: write failed\n";
            return ExitFailure;
        }
        if (!e.complete || e.crc != m.header.crc) {
            err << "sfxtool: " << Shown(m) << ": " << (e.complete ? "CRC mismatch, file damaged" : e.problem) << "\n";
            status = std::max<int>(status, ExitDamaged);
        }
    }
    out.flush();
    if (selection.ReportUnmatched(err)) status = std::max<int>(status, ExitDamaged);
    return status;
}

}  // namespace

int RunExtract(const ExtractOptions& o, std::ostream& out, std::ostream& err) {
    LoadedArchive l;
    try {
        l = LoadArchive(o.archive);
    } catch (const std::exception& e) {
        err << "sfxtool: extract: " << e.what() << "\n";
        return ExitFailure;
    }
    const Archive& a = l.archive;
    ReportDamage(a, err);
    if (o.pipe) return PipeMembers(l, o, out, err);
    std::error_code ec;
    std::filesystem::create_directories(o.dir, ec);
    if (ec) {
        err << "sfxtool: extract: " << o.dir << ": " << ec.message() << "\n";
        return ExitFailure;
    }
    const int top = ::open(o.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) {
        err << "sfxtool: extract: " << SystemError(o.dir) << "\n";
        return ExitFailure;
    }
    int status = a.damage.empty() && a.endMarker ? ExitOk : ExitDamaged;
    auto raise = [&](int s) { if (s > status) status = s; };
    std::mt19937_64 rng(std::random_device{}());
    Selection selection(o.select);
    InterruptGuard interrupts;
    const auto started = std::chrono::steady_clock::now();
    size_t extracted = 0;
    Progress bar("extract", TotalPacked(a), o.quiet);
    uint64_t before = 0;
    // Members of one directory follow each other; its handle is kept.
    struct DirCache {
        std::string key;
        int fd = -1;
        ~DirCache() {
            if (fd >= 0) ::close(fd);
        }
    } cache;

    // Comments are shown as the stub shows them, without its questions.
    auto show = [&](const std::string& text) {
        std::string t = Printable(text, true);
        if (!t.empty() && t.back() == '\n') t.pop_back();
        out << t << "\n";
    };
    if (!o.quiet)
        for (const auto& c : a.comments) show(c);
    for (const Member& m : a.members) {
        if (!selection.Takes(m.storedPath, m.name)) {
            before += m.dataPresent;
            continue;
        }
        if (!o.quiet) {
            bar.Finish();
            for (const auto& c : m.comments) show(c);
        }
        const uint64_t base = before;
        before += m.dataPresent;
        auto fail = [&](const std::string& why, int s) {
            bar.Finish();
            err << "sfxtool: " << Shown(m) << ": " << why << "\n";
            raise(s);
        };
        if (!MethodIsExpandable(m.header.method)) {
            fail("compression type " + std::to_string(m.header.method) + " not supported", ExitDamaged);
            continue;
        }
        auto parts = SafeOutputParts(o.paths ? m.storedPath : std::string(), m.name);
        if (parts.empty()) {
            fail("refused: the name or stored path would lead outside the destination", ExitDamaged);
            continue;
        }
        const std::vector<std::string> shownParts = parts;
        // Names on the host are the glyphs of their bytes, in UTF-8.
        for (auto& part : parts) part = GlyphsOf(part);
        std::string dirKey;
        for (size_t i = 0; i + 1 < parts.size(); ++i) dirKey += parts[i] + "\\";
        if (dirKey != cache.key || cache.fd < 0) {
            if (cache.fd >= 0) ::close(cache.fd);
            std::string why;
            bool unsafe = false;
            cache.fd = OpenDirs(top, parts, why, unsafe);
            cache.key = dirKey;
            if (cache.fd < 0) {
                fail(why, unsafe ? ExitDamaged : ExitFailure);
                continue;
            }
        }
        const int dir = cache.fd;
        const std::string& leaf = parts.back();
        struct stat st;
        const bool exists = ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && o.existing == Existing::Skip) {
            if (!o.quiet) {
                bar.Finish();
                out << "  skipped " << Shown(m) << " (exists)\n";
            }
            continue;
        }
        if (exists && o.existing == Existing::Refuse) {
            fail("exists; not replaced (use --overwrite or --skip-existing)", ExitDamaged);
            continue;
        }

        std::string temp;
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 100; ++tries) {
            char buf[32];
            std::snprintf(buf, sizeof buf, ".sfxtool-%012llx", static_cast<unsigned long long>(rng() >> 16));
            temp = buf;
            int why = 0;
            // The handlers learn of the file in the same breath as it is made.
            InterruptGuard::Held([&] {
                fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                why = errno;
                if (fd >= 0) {
                    std::snprintf(TempName, sizeof TempName, "%s", temp.c_str());
                    TempFolder = dir;
                }
            });
            if (fd < 0 && why != EEXIST) break;
        }
        if (fd < 0) {
            fail(SystemError("cannot create a file beside it"), ExitFailure);
            continue;
        }
        std::string writeError;
        const auto e = ExpandMemberData(
            m.header.method, *l.file, m.dataOffset, m.dataPresent,
            [&](const uint8_t* p, size_t n) {
                while (n) {
                    const ssize_t w = ::write(fd, p, n);
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        writeError = w < 0 ? SystemError("write failed") : "disk full";
                        return false;
                    }
                    p += w;
                    n -= static_cast<size_t>(w);
                }
                return true;
            },
            [&](uint64_t consumed) { bar.Update(base + consumed); }, m.header.expandedSize);
        timespec times[2];
        if (DosTimeToTimespec(m.header.fileDate, m.header.fileTime, times[1])) {
            times[0] = times[1];
            ::futimens(fd, times);
        }
        const bool closed = ::close(fd) == 0;
        std::string verdict;
        int verdictStatus = ExitDamaged;
        if (!writeError.empty()) {
            verdict = writeError;
            verdictStatus = ExitFailure;
        } else if (!e.complete) {
            verdict = e.problem;
        } else if (e.crc != m.header.crc) {
            verdict = "CRC mismatch, file damaged; not written";
        } else if (!closed) {
            verdict = SystemError("write failed");
            verdictStatus = ExitFailure;
        }
        if (verdict.empty()) {
            const unsigned flags = o.existing == Existing::Overwrite ? 0 : RENAME_NOREPLACE;
            if (::renameat2(dir, temp.c_str(), dir, leaf.c_str(), flags) != 0) {
                verdict = errno == EEXIST ? "exists; not replaced (use --overwrite or --skip-existing)"
                                          : SystemError("cannot put it in place");
                verdictStatus = errno == EEXIST ? ExitDamaged : ExitFailure;
            }
        }
        if (!verdict.empty()) ::unlinkat(dir, temp.c_str(), 0);
        InterruptGuard::Held([] { TempFolder = -1; });
        if (!verdict.empty()) {
            fail(verdict, verdictStatus);
        } else {
            ++extracted;
            if (!o.quiet) {
                bar.Finish();
                std::string where;
                for (const auto& part : shownParts) where += (where.empty() ? "" : "\\") + part;
                out << "  extracted " << Printable(where, false) << (o.verbose ? MethodNote(m) : std::string()) << "\n";
            }
        }
    }
    bar.Finish();
    ::close(top);
    if (selection.ReportUnmatched(err)) raise(ExitDamaged);
    if (o.verbose) out << extracted << " extracted in " << Elapsed(started) << "\n";
    return status;
}

}  // namespace sfx
