#include "tools/tool_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "format/file_join.h"
#include "format/link_rule.h"
#include "format/member_path.h"
#include "tools/archive_loader.h"
#include "tools/dos_time.h"
#include "tools/exit_status.h"
#include "tools/file_io.h"
#include "tools/member_expander.h"
#include "tools/member_selection.h"
#include "tools/member_text.h"
#include "tools/progress.h"
#include "tools/text_out.h"

namespace sfx {

namespace {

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

// Every signal whose default ends the process without a fault of its own:
// whichever comes, the temporary file goes first.
const int Interrupts[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                          SIGVTALRM, SIGPROF, SIGPWR, SIGIO,   SIGSTKFLT};
constexpr size_t InterruptCount = sizeof Interrupts / sizeof Interrupts[0];

// The handlers for the length of one extraction; the old ones come back.
// Only a signal left at its default is taken: one that whoever started the
// tool ignores (nohup's SIGHUP) stays ignored, and a handler the program
// that calls in set (a fuzzer's SIGALRM watchdog) stays in charge.
class InterruptGuard {
public:
    InterruptGuard() {
        struct sigaction sa {};
        sa.sa_handler = RemoveTempAndEnd;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < InterruptCount; ++i) {
            ::sigaction(Interrupts[i], nullptr, &saved_[i]);
            if (!(saved_[i].sa_flags & SA_SIGINFO) && saved_[i].sa_handler == SIG_DFL)
                ::sigaction(Interrupts[i], &sa, nullptr);
        }
        // Past a file-size limit the write fails and the file is removed.
        ::sigaction(SIGXFSZ, nullptr, &savedSize_);
        ::signal(SIGXFSZ, SIG_IGN);
    }
    ~InterruptGuard() {
        for (size_t i = 0; i < InterruptCount; ++i) ::sigaction(Interrupts[i], &saved_[i], nullptr);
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
    struct sigaction saved_[InterruptCount];
    struct sigaction savedSize_;
};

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

std::vector<std::string> SafeLongNameParts(const std::string& longName, bool paths) {
    uint16_t picked = 0;
    if (longName.size() > 0xFFFF || !PickLongName(reinterpret_cast<const uint8_t*>(longName.data()),
                                                  static_cast<uint16_t>(longName.size()), paths, &picked))
        return {};
    std::vector<std::string> parts;
    size_t start = picked;
    for (;;) {
        const size_t slash = longName.find('/', start);
        parts.push_back(longName.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

namespace {

// extract -p: the selected members' bytes one behind the other on out, as
// they are expanded; a member that then fails its check is reported (its
// bytes have gone out already, as with any stream) and the status says so.
// A file in parts comes out whole, its parts in turn, checked by its CRC-32
// at its end; the parts of a file given up are not sent.
int PipeMembers(const LoadedArchive& l, const ExtractOptions& o, std::ostream& out, std::ostream& err) {
    const Archive& a = l.archive;
    int status = ArchiveDamaged(a) ? ExitDamaged : ExitOk;
    auto raise = [&status](int s) { status = std::max(status, s); };
    Selection selection(o.select);
    FileJoin join;
    JoinReset(&join);
    const Member* first = nullptr;  // of the file whose parts are being sent
    Member held;                    // its copy: the walk keeps no member
    uLong crc32 = 0;
    GroupCursor groups;
    bool writeFailed = false;
    ForEachMember(l, [&](const Member& m) {
        if (writeFailed) return;
        bool cutShort = false;
        const MemberExtension* ext = m.extension ? &*m.extension : nullptr;
        const JoinStep step = JoinNextMember(&join, ext, m.header.expandedSize, &cutShort);
        if (m.recordDamaged) JoinRecordDamaged(&join);
        if (cutShort && first) {
            err << "sfxtool: " << Shown(*first) << ": CRC mismatch, file damaged. (a part is missing or lies about its place)\n";
            raise(ExitDamaged);
            first = nullptr;
        }
        const bool part = step == JoinContinues || step == JoinEnds;
        if (step == JoinDropped || (part && !first)) return;
        if (!part && !selection.Takes(m.storedPath, m.name, m.longName)) {
            if (step == JoinStarts) JoinAbandon(&join);
            return;
        }
        if (m.recordDamaged || step == JoinInconsistent) {
            err << "sfxtool: " << DosShown(m) << ": "
                << (m.recordDamaged ? "damaged extension record" : "its extension record does not fit the archive")
                << "; sent as a member of its own\n";
            raise(ExitDamaged);
        }
        if (!MethodIsExpandable(m.header.method)) {
            err << "sfxtool: " << Shown(m) << ": compression type " << int(m.header.method) << " not supported\n";
            raise(ExitDamaged);
            if (step == JoinStarts || part) JoinAbandon(&join), first = nullptr;
            return;
        }
        const bool checked = part || (step != JoinInconsistent && ext && (ext->has & HasWhole));
        if (!part) crc32 = ::crc32(0, nullptr, 0);
        const auto e = ExpandMemberData(
            m.header.method, *l.file, m.dataOffset, m.dataPresent,
            [&](const uint8_t* p, size_t n) {
                if (checked) crc32 = ::crc32_z(crc32, p, n);
                out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
                return static_cast<bool>(out);
            },
            {}, m.header.expandedSize, &groups);
        if (!out) {
            err << "sfxtool: extract: standard output: write failed\n";
            writeFailed = true;
            return;
        }
        if (!e.complete || e.crc != m.header.crc) {
            err << "sfxtool: " << Shown(m) << ": " << (e.complete ? "CRC mismatch, file damaged" : e.problem) << "\n";
            raise(ExitDamaged);
            if (step == JoinStarts || part) JoinAbandon(&join), first = nullptr;
            return;
        }
        if (step == JoinStarts) held = m, first = &held;
        if (step == JoinStarts || step == JoinContinues) return;
        const Member& whole = part ? *first : m;
        first = nullptr;
        if (checked && crc32 != whole.extension->wholeCrc32) {
            err << "sfxtool: " << Shown(whole) << ": CRC mismatch, file damaged.\n";
            raise(ExitDamaged);
        }
    });
    if (writeFailed) return ExitFailure;
    if (JoinIsOpen(&join) && first) {
        err << "sfxtool: " << Shown(*first) << ": CRC mismatch, file damaged. (its last parts are missing)\n";
        raise(ExitDamaged);
    }
    out.flush();
    if (selection.ReportUnmatched(err)) raise(ExitDamaged);
    return status;
}

// Where a member's file goes: the host names of its folders and of the
// file itself, and how the place is reported.
struct Route {
    std::vector<std::string> parts;
    std::string shown;
};

// The file being written: a temporary name in its folder, open across the
// members of a file in parts, renamed into place once it is whole and
// verified.
struct Output {
    const Member* first = nullptr;  // null: no file open
    const MemberExtension* record = nullptr;  // what the file is checked and set by
    int dir = -1;                   // lent by the folder cache
    int fd = -1;
    std::string temp, leaf, shown;
    uLong crc32 = 0;
    uint64_t produced = 0;
};

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

FileIdentity IdentityOf(const struct stat& st) {
    const uint64_t device = st.st_dev, inode = st.st_ino;
    return FileIdentity{static_cast<uint32_t>(device), static_cast<uint32_t>(device >> 32),
                        static_cast<uint32_t>(inode), static_cast<uint32_t>(inode >> 32)};
}

// Whether dir/leaf, not followed, is the regular file of identity file.
bool IsTheFile(int dir, const std::string& leaf, const FileIdentity& file) {
    struct stat st;
    return ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           SameFile(IdentityOf(st), file);
}

const char* const ExistsText = "exists; not replaced (use --overwrite or --skip-existing)";

// One run of extract, member by member in walk order: each member is
// routed (long name or 8.3 name, judged before use), its folders entered
// without following links, its file made under a temporary name, expanded
// into it, and completed (whole-file check, mode, time, rename) when its
// file is whole.
class Extraction {
public:
    Extraction(const LoadedArchive& l, const ExtractOptions& o, std::ostream& out, std::ostream& err)
        : l_(l), o_(o), out_(out), err_(err), rng_(std::random_device{}()), selection_(o.select),
          bar_("extract", TotalPacked(l.archive), o.quiet) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        umask_ = static_cast<uint16_t>(mask);
        status_ = ArchiveDamaged(l.archive) ? ExitDamaged : ExitOk;
        JoinReset(&join_);
        // Room for every file a hard link names: the table is never full.
        size_t named = 0;
        for (const TreeEntry& t : l.archive.entries) named += t.record.kind == EntryHardLink;
        uint32_t capacity = 4;
        while (capacity - capacity / 4 < named) capacity *= 2;
        linkedSlots_.resize(capacity);
        LinkedFilesReset(&linked_, linkedSlots_.data(), capacity);
        for (const TreeEntry& t : l.archive.entries)
            if (t.record.kind == EntryHardLink && t.target.size() <= ExtensionNameMax)
                LinkedFilesWant(&linked_, Bytes(t.target), static_cast<uint16_t>(t.target.size()));
    }

    ~Extraction() {
        Discard();
        if (cacheFd_ >= 0) ::close(cacheFd_);
        if (top_ >= 0) ::close(top_);
    }

    // Creates and opens the destination; false (reported) when it cannot.
    bool OpenDestination() {
        std::error_code ec;
        std::filesystem::create_directories(o_.dir, ec);
        if (ec) {
            err_ << "sfxtool: extract: " << o_.dir << ": " << ec.message() << "\n";
            return false;
        }
        top_ = ::open(o_.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (top_ < 0) {
            err_ << "sfxtool: extract: " << SystemError(o_.dir) << "\n";
            return false;
        }
        return true;
    }

    void ShowArchiveComments() {
        if (!o_.quiet)
            for (const auto& c : l_.archive.comments) ShowComment(c);
    }

    void Extract(const Member& m) {
        bool cutShort = false;
        const MemberExtension* ext = m.extension ? &*m.extension : nullptr;
        const JoinStep step = JoinNextMember(&join_, ext, m.header.expandedSize, &cutShort);
        if (m.recordDamaged) JoinRecordDamaged(&join_);
        if (cutShort) FileFails("CRC mismatch, file damaged. (a part is missing or lies about its place)", ExitDamaged);
        const uint64_t base = before_;
        before_ += m.dataPresent;
        if (step == JoinDropped) return;
        if (step == JoinContinues || step == JoinEnds) {
            if (file_.first) Part(m, step, base);
            return;
        }
        if (!selection_.Takes(m.storedPath, m.name, m.longName)) {
            if (step == JoinStarts) JoinAbandon(&join_);
            return;
        }
        if (!o_.quiet) {
            bar_.Finish();
            for (const auto& c : m.comments) ShowComment(c);
        }
        if (!Start(m, step, base) && step == JoinStarts) JoinAbandon(&join_);
    }

    // The folders and links, once every member is in place: folders made
    // first, then the links (so that no member is ever written through one
    // made in this run), then the folders' modes and times, deepest first
    // as they stand, since making what a folder holds changes its time and
    // a folder without write permission could not take it.
    void MakeEntries() {
        if (JoinIsOpen(&join_)) FileFails("CRC mismatch, file damaged. (its last parts are missing)", ExitDamaged);
        bar_.Finish();
        std::vector<const TreeEntry*> taken;
        for (const TreeEntry& t : l_.archive.entries)
            if (selection_.Takes("", "", t.name)) taken.push_back(&t);
        if (o_.paths)
            for (const TreeEntry* t : taken)
                if (t->record.kind == EntryFolder) MakeFolder(*t);
        for (const TreeEntry* t : taken)
            if (t->record.kind == EntrySymlink || t->record.kind == EntryHardLink) MakeLink(*t);
        if (o_.paths)
            for (const TreeEntry* t : taken)
                if (t->record.kind == EntryFolder) SetFolder(*t);
    }

    int Finish() {
        if (JoinIsOpen(&join_)) FileFails("CRC mismatch, file damaged. (its last parts are missing)", ExitDamaged);
        bar_.Finish();
        if (selection_.ReportUnmatched(err_)) Raise(ExitDamaged);
        if (o_.verbose) out_ << extracted_ << " extracted in " << Elapsed(started_) << "\n";
        return status_;
    }

private:
    void Raise(int s) {
        if (s > status_) status_ = s;
    }

    // Comments are shown as the stub shows them, without its questions.
    void ShowComment(const std::string& text) {
        std::string t = Printable(text, true);
        if (!t.empty() && t.back() == '\n') t.pop_back();
        out_ << t << "\n";
    }

    void Fail(const std::string& who, const std::string& why, int s) {
        bar_.Finish();
        err_ << "sfxtool: " << who << ": " << why << "\n";
        Raise(s);
    }

    // A member that is a file of its own or the first part of one. False
    // when nothing of it was kept.
    bool Start(const Member& m, JoinStep step, uint64_t base) {
        if (!MethodIsExpandable(m.header.method)) {
            Fail(Shown(m), "compression type " + std::to_string(m.header.method) + " not supported", ExitDamaged);
            return false;
        }
        // A record not to be trusted leaves the member its 8.3 name.
        if (m.recordDamaged)
            Fail(DosShown(m), "damaged extension record; extracted under its 8.3 name", ExitDamaged);
        if (step == JoinInconsistent)
            Fail(DosShown(m), "its extension record does not fit the archive; extracted under its 8.3 name",
                 ExitDamaged);
        const bool useLongName = step != JoinInconsistent && m.extension && (m.extension->has & HasName);
        Route route;
        if (!RouteOf(m, useLongName, route)) return false;
        if (!EnterFolders(m, route)) return false;
        const std::string& leaf = route.parts.back();
        struct stat st;
        const bool exists = ::fstatat(cacheFd_, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && o_.existing == Existing::Skip) {
            if (!o_.quiet) {
                bar_.Finish();
                out_ << "  skipped " << Shown(m) << " (exists)\n";
            }
            return false;
        }
        if (exists && o_.existing == Existing::Refuse) {
            Fail(Shown(m), ExistsText, ExitDamaged);
            return false;
        }
        if (!CreateTemp(m, route)) return false;
        if (m.extension && step != JoinInconsistent) file_.record = &*file_.first->extension;
        if (!ExpandInto(m, base, Shown(m))) return false;
        if (step == JoinStarts) return true;
        Complete();
        return true;
    }

    // A later part of the open file.
    void Part(const Member& m, JoinStep step, uint64_t base) {
        if (!o_.quiet && !m.comments.empty()) {
            bar_.Finish();
            for (const auto& c : m.comments) ShowComment(c);
        }
        const std::string who = file_.shown + " (part " + DosShown(m) + ")";
        if (!MethodIsExpandable(m.header.method)) {
            FileFails("compression type " + std::to_string(m.header.method) + " not supported in part " + DosShown(m),
                      ExitDamaged);
            JoinAbandon(&join_);
            return;
        }
        if (!ExpandInto(m, base, who)) {
            JoinAbandon(&join_);
            return;
        }
        if (step == JoinEnds) Complete();
    }

    bool RouteOf(const Member& m, bool useLongName, Route& r) {
        if (useLongName) {
            r.parts = SafeLongNameParts(m.longName, o_.paths);
            if (r.parts.empty()) {
                Fail(DosShown(m), "Unsafe path refused: " + PrintableUtf8(m.longName), ExitDamaged);
                return false;
            }
            for (const auto& part : r.parts) r.shown += (r.shown.empty() ? "" : "/") + part;
            r.shown = PrintableUtf8(r.shown);
            return true;
        }
        r.parts = SafeOutputParts(o_.paths ? m.storedPath : std::string(), m.name);
        if (r.parts.empty()) {
            Fail(Shown(m), "refused: the name or stored path would lead outside the destination", ExitDamaged);
            return false;
        }
        for (const auto& part : r.parts) r.shown += (r.shown.empty() ? "" : "\\") + part;
        r.shown = Printable(r.shown, false);
        // Names on the host are the glyphs of their bytes, in UTF-8.
        for (auto& part : r.parts) part = GlyphsOf(part);
        return true;
    }

    // Members of one folder follow each other; its handle is kept.
    bool EnterFolders(const Member& m, const Route& r) {
        std::string key;
        for (size_t i = 0; i + 1 < r.parts.size(); ++i) key += r.parts[i] + "/";
        if (key == cacheKey_ && cacheFd_ >= 0) return true;
        if (cacheFd_ >= 0) ::close(cacheFd_);
        std::string why;
        bool unsafe = false;
        cacheFd_ = OpenDirs(top_, r.parts, why, unsafe);
        cacheKey_ = key;
        if (cacheFd_ >= 0) return true;
        Fail(Shown(m), why, unsafe ? ExitDamaged : ExitFailure);
        return false;
    }

    bool CreateTemp(const Member& m, const Route& r) {
        const int dir = cacheFd_;
        std::string temp;
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 100; ++tries) {
            char buf[32];
            std::snprintf(buf, sizeof buf, ".sfxtool-%012llx", static_cast<unsigned long long>(rng_() >> 16));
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
            Fail(Shown(m), SystemError("cannot create a file beside it"), ExitFailure);
            return false;
        }
        file_ = {};
        firstHeld_ = m;  // the walk keeps no member: the file's first is copied
        file_.first = &firstHeld_;
        file_.dir = dir;
        file_.fd = fd;
        file_.temp = temp;
        file_.leaf = r.parts.back();
        file_.shown = r.shown;
        file_.crc32 = ::crc32(0, nullptr, 0);
        return true;
    }

    // Expands m behind what the open file holds and checks its CRC-16; on
    // failure the file is discarded (reported under who).
    bool ExpandInto(const Member& m, uint64_t base, const std::string& who) {
        std::string writeError;
        const int fd = file_.fd;
        uLong crc32 = file_.crc32;
        // Only a file with a whole-file check pays for the CRC-32.
        const bool checked = file_.record && (file_.record->has & HasWhole);
        const auto e = ExpandMemberData(
            m.header.method, *l_.file, m.dataOffset, m.dataPresent,
            [&](const uint8_t* p, size_t n) {
                if (checked) crc32 = ::crc32_z(crc32, p, n);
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
            [&](uint64_t consumed) { bar_.Update(base + consumed); }, m.header.expandedSize, &groups_);
        file_.crc32 = crc32;
        file_.produced += e.produced;
        std::string verdict;
        int verdictStatus = ExitDamaged;
        if (!writeError.empty()) {
            verdict = writeError;
            verdictStatus = ExitFailure;
        } else if (!e.complete) {
            verdict = e.problem;
        } else if (e.crc != m.header.crc) {
            verdict = "CRC mismatch, file damaged; not written";
        }
        if (verdict.empty()) return true;
        Discard();
        Fail(who, verdict, verdictStatus);
        return false;
    }

    // The open file is whole: checked against its record, given its mode
    // and time, and put in place.
    void Complete() {
        const Member& first = *file_.first;
        const MemberExtension* ext = file_.record;
        if (ext && (ext->has & HasWhole) && (file_.crc32 != ext->wholeCrc32 || file_.produced != ext->wholeSize)) {
            FileFails("CRC mismatch, file damaged.", ExitDamaged);
            return;
        }
        timespec times[2];
        bool timed = false;
        if (ext && (ext->has & HasTime)) {
            times[1].tv_sec = static_cast<time_t>(ExtensionSeconds(*ext));
            times[1].tv_nsec = static_cast<long>(ext->nanoseconds);
            timed = true;
        } else {
            timed = DosDateTimeToTimespec(first.header.fileDate, first.header.fileTime, times[1]);
        }
        if (ext && (ext->has & HasMode))
            ::fchmod(file_.fd, static_cast<mode_t>(ext->mode & PermissionBits & ~umask_));
        if (timed) {
            times[0] = times[1];
            ::futimens(file_.fd, times);
        }
        struct stat written;
        const bool known = ::fstat(file_.fd, &written) == 0;
        const bool closed = ::close(file_.fd) == 0;
        file_.fd = -1;
        std::string verdict;
        int verdictStatus = ExitFailure;
        if (!closed) verdict = SystemError("write failed");
        if (verdict.empty()) {
            const unsigned flags = o_.existing == Existing::Overwrite ? 0 : RENAME_NOREPLACE;
            if (::renameat2(file_.dir, file_.temp.c_str(), file_.dir, file_.leaf.c_str(), flags) != 0) {
                verdict = errno == EEXIST ? ExistsText : SystemError("cannot put it in place");
                verdictStatus = errno == EEXIST ? ExitDamaged : ExitFailure;
            }
        }
        const std::string shown = file_.shown;
        if (!verdict.empty()) {
            FileFails(verdict, verdictStatus);
            return;
        }
        InterruptGuard::Held([] { TempFolder = -1; });
        if (known && first.longName.size() <= ExtensionNameMax)
            LinkedFilesNoteCompleted(&linked_, Bytes(first.longName), static_cast<uint16_t>(first.longName.size()),
                                     IdentityOf(written));
        file_ = {};
        ++extracted_;
        if (!o_.quiet) {
            bar_.Finish();
            out_ << "  extracted " << shown << (o_.verbose ? MethodNote(first) : std::string()) << "\n";
        }
    }

    // The folder the entry names, opened without following links (made
    // when missing); -1 when refused or failed (reported).
    int OpenFolder(const TreeEntry& t, const std::vector<std::string>& parts) {
        std::vector<std::string> all = parts;
        all.push_back("");
        std::string why;
        bool unsafe = false;
        const int fd = OpenDirs(top_, all, why, unsafe);
        if (fd < 0) Fail(PrintableUtf8(t.name), why, unsafe ? ExitDamaged : ExitFailure);
        return fd;
    }

    void MakeFolder(const TreeEntry& t) {
        const std::vector<std::string> parts = SafeLongNameParts(t.name, true);
        if (parts.empty()) {
            Fail(PrintableUtf8(t.name), "Unsafe path refused: " + PrintableUtf8(t.name), ExitDamaged);
            return;
        }
        const int fd = OpenFolder(t, parts);
        if (fd >= 0) ::close(fd);
    }

    void SetFolder(const TreeEntry& t) {
        const std::vector<std::string> parts = SafeLongNameParts(t.name, true);
        if (parts.empty()) return;  // refused when it was to be made
        std::string why;
        bool unsafe = false;
        std::vector<std::string> all = parts;
        all.push_back("");
        const int fd = OpenDirs(top_, all, why, unsafe);
        if (fd < 0) return;  // reported when it was made
        const MemberExtension& e = t.record;
        if (e.has & HasMode) ::fchmod(fd, static_cast<mode_t>(e.mode & PermissionBits & ~umask_));
        if (e.has & HasTime) {
            timespec times[2];
            times[1].tv_sec = static_cast<time_t>(ExtensionSeconds(e));
            times[1].tv_nsec = static_cast<long>(e.nanoseconds);
            times[0] = times[1];
            ::futimens(fd, times);
        }
        ::close(fd);
    }

    // A symbolic link (judged by the link rule where it is placed) or a
    // second name of a file extracted in this run; made under a temporary
    // name and renamed into place, so nothing is ever written through what
    // stands at its name.
    void MakeLink(const TreeEntry& t) {
        const MemberExtension& e = t.record;
        const std::string shownName = PrintableUtf8(t.name);
        const std::string shown = shownName + (e.kind == EntrySymlink ? " -> " : " => ") + PrintableUtf8(t.target);
        const std::vector<std::string> parts = SafeLongNameParts(t.name, o_.paths);
        if (parts.empty()) {
            Fail(shownName, "Unsafe path refused: " + shownName, ExitDamaged);
            return;
        }
        std::string placed;
        for (const auto& part : parts) placed += (placed.empty() ? "" : "/") + part;
        std::vector<std::string> targetParts;
        const FileIdentity* file = nullptr;  // the file a hard link must name
        if (e.kind == EntrySymlink) {
            if (t.target.size() > 0xFFFF ||
                !LinkTargetIsSafe(reinterpret_cast<const uint8_t*>(placed.data()), static_cast<uint16_t>(placed.size()),
                                  reinterpret_cast<const uint8_t*>(t.target.data()),
                                  static_cast<uint16_t>(t.target.size()))) {
                Fail(shownName, "Unsafe link refused: " + shown, ExitDamaged);
                return;
            }
        } else {
            targetParts = SafeLongNameParts(t.target, o_.paths);
            if (!targetParts.empty() && t.target.size() <= ExtensionNameMax)
                file = LinkedFileIdentity(&linked_, Bytes(t.target), static_cast<uint16_t>(t.target.size()));
            if (!file) {
                Fail(shownName, "Unsafe link refused: " + shown + " (no file of that name extracted)", ExitDamaged);
                return;
            }
        }
        std::string why;
        bool unsafe = false;
        const int dir = OpenDirs(top_, parts, why, unsafe);
        if (dir < 0) {
            Fail(shownName, why, unsafe ? ExitDamaged : ExitFailure);
            return;
        }
        int targetDir = -1;
        if (e.kind == EntryHardLink) {
            targetDir = OpenDirs(top_, targetParts, why, unsafe);
            if (targetDir < 0 || !IsTheFile(targetDir, targetParts.back(), *file)) {
                Fail(shownName, "Unsafe link refused: " + shown + " (its file is not the one extracted)", ExitDamaged);
                if (targetDir >= 0) ::close(targetDir);
                ::close(dir);
                return;
            }
        }
        const std::string& leaf = parts.back();
        struct stat st;
        const bool exists = ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        bool made = false;
        if (exists && S_ISDIR(st.st_mode)) {
            Fail(shownName, "link not made: a folder stands there", ExitDamaged);
        } else if (exists && o_.existing == Existing::Skip) {
            if (!o_.quiet) out_ << "  skipped " << shownName << " (exists)\n";
        } else if (exists && o_.existing == Existing::Refuse) {
            Fail(shownName, ExistsText, ExitDamaged);
        } else {
            std::string temp;
            int result = -1, error = EEXIST;
            for (int tries = 0; result != 0 && error == EEXIST && tries < 100; ++tries) {
                char buf[32];
                std::snprintf(buf, sizeof buf, ".sfxtool-%012llx", static_cast<unsigned long long>(rng_() >> 16));
                temp = buf;
                result = e.kind == EntrySymlink
                             ? ::symlinkat(t.target.c_str(), dir, temp.c_str())
                             : ::linkat(targetDir, targetParts.back().c_str(), dir, temp.c_str(), 0);
                error = errno;
            }
            // The object linked is judged under the temporary name, which
            // is ours: a file swapped in under the target's name since it
            // was looked at keeps no second name.
            if (result == 0 && file && !IsTheFile(dir, temp, *file)) {
                ::unlinkat(dir, temp.c_str(), 0);
                Fail(shownName, "Unsafe link refused: " + shown + " (its file is not the one extracted)", ExitDamaged);
            } else if (result != 0) {
                errno = error;
                Fail(shownName, SystemError("cannot make the link"), ExitFailure);
            } else {
                const unsigned flags = o_.existing == Existing::Overwrite ? 0 : RENAME_NOREPLACE;
                if (::renameat2(dir, temp.c_str(), dir, leaf.c_str(), flags) != 0) {
                    const int renameError = errno;
                    ::unlinkat(dir, temp.c_str(), 0);
                    errno = renameError;
                    Fail(shownName, renameError == EEXIST ? ExistsText : SystemError("cannot put it in place"),
                         renameError == EEXIST ? ExitDamaged : ExitFailure);
                } else {
                    made = true;
                }
            }
        }
        if (made && e.kind == EntrySymlink && (e.has & HasTime)) {
            timespec times[2];
            times[1].tv_sec = static_cast<time_t>(ExtensionSeconds(e));
            times[1].tv_nsec = static_cast<long>(e.nanoseconds);
            times[0] = times[1];
            ::utimensat(dir, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        if (targetDir >= 0) ::close(targetDir);
        ::close(dir);
        if (made && !o_.quiet) out_ << "  linked " << shown << "\n";
    }

    // The open file is given up: reported, and nothing of it kept.
    void FileFails(const std::string& why, int s) {
        if (!file_.first) return;
        const std::string who = Shown(*file_.first);
        Discard();
        Fail(who, why, s);
    }

    void Discard() {
        if (!file_.first) return;
        if (file_.fd >= 0) ::close(file_.fd);
        ::unlinkat(file_.dir, file_.temp.c_str(), 0);
        InterruptGuard::Held([] { TempFolder = -1; });
        file_ = {};
    }

    const LoadedArchive& l_;
    const ExtractOptions& o_;
    std::ostream& out_;
    std::ostream& err_;
    std::mt19937_64 rng_;
    Selection selection_;
    InterruptGuard interrupts_;
    Progress bar_;
    GroupCursor groups_;  // the solid group being read
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    FileJoin join_{};
    Output file_;
    Member firstHeld_;  // the open file's first member, copied
    uint16_t umask_ = 0;
    int status_ = ExitOk;
    int top_ = -1;
    int cacheFd_ = -1;
    std::string cacheKey_;
    uint64_t before_ = 0;
    size_t extracted_ = 0;
    // The files hard links name, and the identities of those this run
    // extracted: a hard link is made only to one of them.
    std::vector<LinkedFileSlot> linkedSlots_;
    LinkedFiles linked_{};
};

}  // namespace

int RunExtract(const ExtractOptions& o, std::ostream& out, std::ostream& err) {
    LoadedArchive l;
    try {
        l = LoadArchive(o.archive, LoadMode::Streamed);
    } catch (const std::exception& e) {
        err << "sfxtool: extract: " << e.what() << "\n";
        return ExitFailure;
    }
    ReportDamage(l.archive, err);
    if (o.pipe) return PipeMembers(l, o, out, err);
    Extraction x(l, o, out, err);
    if (!x.OpenDestination()) return ExitFailure;
    x.ShowArchiveComments();
    ForEachMember(l, [&](Member& m) { x.Extract(m); });
    x.MakeEntries();
    return x.Finish();
}

}  // namespace sfx
