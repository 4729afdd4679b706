#include "tools/tool_create.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <zlib.h>

#include "format/archive_record.h"
#include "format/byte_access.h"
#include "format/crc16.h"
#include "format/dos_date.h"
#include "format/extension_record.h"
#include "format/link_rule.h"
#include "format/member_path.h"
#include "archive/dos_names.h"
#include "archive/sfx_writer.h"
#include "archive/dual_image.h"
#include "format/byte_access.h"
#include "format/stub_fields.h"
#include "pe/pe_image.h"
#include "tools/exit_status.h"
#include "tools/member_text.h"
#include "encoders/compress_progress.h"
#include "tools/comment_text.h"
#include "tools/file_io.h"
#include "tools/output_check.h"
#include "tools/stub_images.h"
#include "tools/windows_stub.h"
#include "tools/member_expander.h"
#include "tools/method_choice.h"
#include "tools/progress.h"
#include "tools/run_words.h"

#include "format/method14_member.h"
#include "encoders/method10_encoder.h"
#include "encoders/method11_encoder.h"
#include "encoders/method14_encoder.h"
#include "tools/group_expander.h"

namespace fs = std::filesystem;

namespace sfx {

namespace {

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TooLarge : Refusal {
    TooLarge() : Refusal("the file would exceed 4 GiB, beyond the stub's 32-bit file positions") {}
};

std::string KeyOf(const std::string& path) { return fs::path(path).lexically_normal().generic_string(); }

// One per member, a million of them at times: what can be derived from the
// rest is derived when it is asked for.
struct Input {
    const std::string* top = nullptr;  // the file argument, or the folder its tree is walked from
    std::string relHost;    // the part below the top directory (the file name for a file argument)
    std::string dosDir;     // "" or "SUB\DIR\"
    std::string dosName;
    bool argument = false;  // a file named on the command line, not found in a tree
    // As found: the argument, or the top joined with the relative path.
    std::string HostPath() const { return argument ? *top : (fs::path(*top) / relHost).string(); }
    // What the mapping shows: relHost for a tree, the argument for a file.
    const std::string& Shown() const { return argument ? *top : relHost; }
    // The host path in normal form, for the member-comments file.
    std::string Key() const { return KeyOf(HostPath()); }
    uint64_t size = 0;      // the member's bytes: the whole file's, or its part's
    // A file above the largest member size goes in parts, one member each.
    uint64_t offset = 0;    // where the part starts in the file
    uint16_t part = 0;      // 0: the whole file in one member; else 1, 2 ...
    uint16_t parts = 0;
    // For the extension record (none with --dos-only).
    bool record = false;
    bool keepName = false;  // relHost passes the long-name rule
    uint16_t mode = 0;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

std::string PartSuffix(size_t k) {
    std::string digits = std::to_string(k);
    return "." + std::string(3 - std::min<size_t>(3, digits.size()), '0') + digits;
}

// Host directories relative to their top map to one DOS directory each; the
// names already given in each DOS directory live in one name space.
class Mapper {
public:
    std::string Dir(const std::string& relHostDir, const std::string& parentDos, const std::string& name) {
        auto it = dirs_.find(relHostDir);
        if (it != dirs_.end()) return it->second;
        const std::string dos = parentDos + spaces_[parentDos].Claim(name) + "\\";
        dirs_.emplace(relHostDir, dos);
        return dos;
    }
    std::string File(const std::string& dosDir, const std::string& name) { return spaces_[dosDir].Claim(name); }
    // NAME.001, NAME.002 ... for the parts of a file, all on one base: the
    // base of the file's own 8.3 name, or the namer's next choice for it
    // while any of the part names is taken already.
    std::vector<std::string> Parts(const std::string& dosDir, const std::string& name, size_t count) {
        DosNameSpace& space = spaces_[dosDir];
        const std::string own = ToDosName(name);
        const std::string base = own.substr(0, own.find('.'));
        for (;;) {
            std::vector<std::string> names{space.Claim(base + PartSuffix(1))};
            const std::string got = names[0].substr(0, names[0].find('.'));
            bool free = true;
            for (size_t k = 2; k <= count && free; ++k) {
                names.push_back(got + PartSuffix(k));
                free = !space.Holds(names.back());
            }
            if (!free) continue;
            for (size_t k = 1; k < names.size(); ++k) space.Claim(names[k]);
            return names;
        }
    }

private:
    std::map<std::string, std::string> dirs_;
    std::map<std::string, DosNameSpace> spaces_;
};

// The whole size field of the extension record, and every position in the
// archive, are 32 bits.
constexpr uint64_t LargestFile = 0xFFFFFFFFu;

// The output file, when it already exists, is never taken in (an earlier
// run's file inside the tree being archived). It is looked up once; each
// input is then told from it by the stat that also gives the input's size,
// mode and time.
struct OutputFile {
    explicit OutputFile(const std::string& path) {
        struct stat st {};
        exists = ::stat(path.c_str(), &st) == 0;
        dev = st.st_dev;
        ino = st.st_ino;
    }
    bool Is(const struct stat& st) const { return exists && st.st_dev == dev && st.st_ino == ino; }
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

// A folder or link: an entry record, no member data.
struct Entry {
    std::string hostPath;
    std::string name;    // the long name (relHost)
    uint8_t kind = EntryFolder;
    uint16_t mode = 0;
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
    std::string target;  // a link's text, or the first name of a hard link's file
};

bool NameKept(const std::string& name) {
    return !name.empty() && name.size() <= ExtensionNameMax &&
           LongNameIsSafe(reinterpret_cast<const uint8_t*>(name.data()), static_cast<uint16_t>(name.size()));
}

// The deepest folder of dosDir whose 8.3 path DOS can hold; the long name
// carries the whole path.
std::string FitDosDir(std::string dosDir) {
    while (dosDir.size() > StoredPathMax) {
        const size_t cut = dosDir.find_last_of('\\', dosDir.size() - 2);
        dosDir = cut == std::string::npos ? std::string() : dosDir.substr(0, cut + 1);
    }
    return dosDir;
}

// One member for the file, or one for each of its parts; the names come
// from the namer, in walk order. Folders and links become entries.
class Collector {
public:
    Collector(const CreateOptions& o, std::ostream& err) : o_(o), err_(err), output_(o.output) {}

    const OutputFile& Output() const { return output_; }
    Mapper& Map() { return map_; }
    const CreateOptions& Options() const { return o_; }
    bool Records() const { return !o_.dosOnly; }

    // An input left out: said, and the status at the end is 1.
    // Names from the tree are shown with their control bytes escaped.
    void LeftOut(const std::string& who, const std::string& why) {
        err_ << "sfxtool: " << PrintableUtf8(who) << ": " << why << "\n";
        incomplete_ = true;
    }
    void Note(const std::string& text) {
        if (!o_.quiet) err_ << "sfxtool: " << PrintableUtf8(text) << "\n";
    }
    // What the user must hear of even with -q: the archive will not come
    // back as the tree went in.
    void Warn(const std::string& text) { err_ << "sfxtool: warning: " << PrintableUtf8(text) << "\n"; }
    bool Incomplete() const { return incomplete_; }

    // The stored time: the file's own, clamped to SOURCE_DATE_EPOCH.
    void TimeOf(const struct stat& st, int64_t& seconds, uint32_t& nanoseconds) const {
        seconds = st.st_mtim.tv_sec;
        nanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
        if (o_.timeLimit && seconds >= *o_.timeLimit) {
            seconds = *o_.timeLimit;
            nanoseconds = 0;
        }
    }

    void Add(Input in, const struct stat& st, const std::string& name) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size > LargestFile)
            throw Refusal(in.HostPath() + ": " + std::to_string(size) +
                          " bytes, beyond the 4 GiB that an archive can hold");
        in.size = size;
        TimeOf(st, in.seconds, in.nanoseconds);
        if (!o_.dosOnly) {
            in.record = true;
            in.mode = static_cast<uint16_t>(st.st_mode & PermissionBits);
            in.keepName = NameKept(in.relHost);
            if (!in.keepName)
                err_ << "sfxtool: " << PrintableUtf8(in.HostPath())
                     << ": its name is not kept in the archive (not well-formed UTF-8, or a backslash or "
                        "control byte in it); the member has its 8.3 name only\n";
            else
                in.dosDir = FitDosDir(in.dosDir);
            // A second name of a file already taken is a hard link to it.
            if (st.st_nlink > 1 && in.keepName) {
                const auto [at, first] = files_.emplace(std::make_pair(st.st_dev, st.st_ino), in.relHost);
                if (!first) {
                    Entry e;
                    e.hostPath = in.HostPath();
                    e.name = in.relHost;
                    e.kind = EntryHardLink;
                    e.target = at->second;
                    entries_.push_back(std::move(e));
                    return;
                }
            }
        }
        if (size <= MaxExpandedSize) {
            in.dosName = map_.File(in.dosDir, name);
            inputs_.push_back(std::move(in));
            return;
        }
        const size_t count = static_cast<size_t>((size + MaxExpandedSize - 1) / MaxExpandedSize);
        const std::vector<std::string> names = map_.Parts(in.dosDir, name, count);
        for (size_t k = 0; k < count; ++k) {
            Input part = in;
            part.dosName = names[k];
            part.part = static_cast<uint16_t>(k + 1);
            part.parts = static_cast<uint16_t>(count);
            part.offset = uint64_t(k) * MaxExpandedSize;
            part.size = std::min<uint64_t>(MaxExpandedSize, size - part.offset);
            inputs_.push_back(std::move(part));
        }
    }

    // A folder once everything below it is taken, or a symbolic link.
    void AddEntry(const std::string& hostPath, const std::string& name, const struct stat& st, uint8_t kind,
                  const std::string& target = {}) {
        if (!NameKept(name)) {
            LeftOut(hostPath, std::string(kind == EntryFolder ? "folder" : "link") +
                                  " left out: its name cannot be kept (not well-formed UTF-8, or a backslash or "
                                  "control byte in it)");
            return;
        }
        Entry e;
        e.hostPath = hostPath;
        e.name = name;
        e.kind = kind;
        e.mode = static_cast<uint16_t>(st.st_mode & PermissionBits);
        TimeOf(st, e.seconds, e.nanoseconds);
        e.target = target;
        entries_.push_back(std::move(e));
    }

    std::vector<Input> Take() { return std::move(inputs_); }
    std::vector<Entry> TakeEntries() { return std::move(entries_); }
    // The top of the inputs that follow: a file argument, or the folder a
    // tree is walked from (held once for all of its members).
    const std::string* NewTop(const std::string& top) {
        tops_.push_back(std::make_unique<std::string>(top));
        return tops_.back().get();
    }
    const std::string* Top() const { return tops_.back().get(); }
    std::vector<std::unique_ptr<std::string>> TakeTops() { return std::move(tops_); }

private:
    const CreateOptions& o_;
    std::ostream& err_;
    OutputFile output_;
    Mapper map_;
    std::vector<std::unique_ptr<std::string>> tops_;
    std::vector<Input> inputs_;
    std::vector<Entry> entries_;
    std::map<std::pair<dev_t, ino_t>, std::string> files_;  // files of several names, by their first
    bool incomplete_ = false;
};

std::string ErrnoText(int error) { return std::strerror(error); }

// The folders being walked, so that -L does not go round a loop of links.
using Ancestors = std::set<std::pair<dev_t, ino_t>>;

void Walk(const fs::path& top, const fs::path& rel, const std::string& dosDir, Collector& files, Ancestors& above);

// One name found in a folder: a file, a folder (walked, then its entry), a
// symbolic link (as a link, or with -L what it points at), or something
// else (left out).
void Take(const fs::path& top, const fs::path& relPath, const std::string& dosDir, Collector& files,
          Ancestors& above) {
    const CreateOptions& o = files.Options();
    const std::string name = relPath.filename().string();
    const std::string host = (top / relPath).string();
    const std::string rel = relPath.generic_string();
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) {
        files.LeftOut(host, "cannot be read (" + ErrnoText(errno) + "); left out");
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        if (files.Records() && !o.followLinks) {
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlink(host.c_str(), target.data(), target.size());
            if (n < 0 || static_cast<size_t>(n) >= target.size()) {
                files.LeftOut(host, "its link cannot be read (" + ErrnoText(errno) + "); left out");
                return;
            }
            target.resize(static_cast<size_t>(n));
            if (target.size() > ExtensionNameMax) {
                files.LeftOut(host, "link left out: its target is longer than 4095 bytes");
                return;
            }
            if (!LinkTargetIsSafe(reinterpret_cast<const uint8_t*>(rel.data()), static_cast<uint16_t>(rel.size()),
                                  reinterpret_cast<const uint8_t*>(target.data()),
                                  static_cast<uint16_t>(target.size())))
                files.Warn(host + " -> " + target +
                           ": the link leads outside the tree (extraction will refuse it)");
            files.AddEntry(host, rel, st, EntrySymlink, target);
            return;
        }
        if (::stat(host.c_str(), &st) != 0) {
            files.LeftOut(host, "symbolic link to nothing (" + ErrnoText(errno) + "); left out");
            return;
        }
        if (S_ISDIR(st.st_mode) && !o.followLinks) {
            files.Note(host + ": symbolic link to a directory, not followed");
            return;
        }
    }
    if (S_ISDIR(st.st_mode)) {
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        if (above.count(id)) {
            files.LeftOut(host, "a link back to a folder above it; not followed");
            return;
        }
        const std::string sub = files.Map().Dir(rel, dosDir, name);
        above.insert(id);
        Walk(top, relPath, sub, files, above);
        above.erase(id);
        if (files.Records()) files.AddEntry(host, rel, st, EntryFolder);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        files.Note(host + ": not a regular file, left out");
        return;
    }
    if (files.Output().Is(st)) return;
    if (::faccessat(AT_FDCWD, host.c_str(), R_OK, AT_EACCESS) != 0) {
        files.LeftOut(host, "cannot be read (" + ErrnoText(errno) + "); left out");
        return;
    }
    Input in;
    in.top = files.Top();
    in.relHost = rel;
    in.dosDir = dosDir;
    files.Add(std::move(in), st, name);
}

void Walk(const fs::path& top, const fs::path& rel, const std::string& dosDir, Collector& files, Ancestors& above) {
    const fs::path folder = top / rel;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) names.push_back(it->path().filename().string());
    if (ec) {
        files.LeftOut(folder.string(), "cannot read the folder (" + ec.message() + "); what it holds is left out");
        if (names.empty()) return;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) Take(top, rel / name, dosDir, files, above);
}

// Two inputs under one long name would leave one of them on extraction:
// refused, naming both. Names that differ only in case meet on a system
// that does not tell case apart: a warning. A folder met twice (the same
// folder name in two trees) is one folder, its first entry kept.
//
// The claimants (the inputs, then the entries, in walk order) are sorted
// by name and by name without case, as positions: a million members cost a
// few MB here, where maps of their names cost some hundred. What is said is
// what a walk in order says: the warnings before the first clash, then the
// clash, each naming the first claimant of its name.
void CheckNames(const std::vector<Input>& inputs, std::vector<Entry>& entries, Collector& files) {
    std::vector<uint32_t> claimants;  // inputs by index, then entries by inputs.size() + index
    for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].keepName && inputs[i].part <= 1) claimants.push_back(static_cast<uint32_t>(i));
    const size_t firstEntry = claimants.size();
    for (size_t k = 0; k < entries.size(); ++k) claimants.push_back(static_cast<uint32_t>(inputs.size() + k));
    const auto name = [&](uint32_t at) -> const std::string& {
        const uint32_t c = claimants[at];
        return c < inputs.size() ? inputs[c].relHost : entries[c - inputs.size()].name;
    };
    const auto source = [&](uint32_t at) {
        const uint32_t c = claimants[at];
        return c < inputs.size() ? inputs[c].HostPath() : entries[c - inputs.size()].hostPath;
    };
    const auto folder = [&](uint32_t at) {
        return at >= firstEntry && entries[claimants[at] - inputs.size()].kind == EntryFolder;
    };
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    const auto caseLess = [&](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [&](char x, char y) { return lower(x) < lower(y); });
    };
    std::vector<uint32_t> order(claimants.size());
    for (size_t at = 0; at < order.size(); ++at) order[at] = static_cast<uint32_t>(at);

    // The same name: a folder again is passed over; anything else clashes.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = name(a).compare(name(b));
        return c != 0 ? c < 0 : a < b;
    });
    std::vector<bool> again(claimants.size());
    uint32_t clash = UINT32_MAX, clashFirst = 0;
    for (size_t g = 0; g < order.size();) {
        size_t end = g + 1;
        while (end < order.size() && name(order[end]) == name(order[g])) ++end;
        for (size_t k = g + 1; k < end; ++k) {
            if (folder(order[k]) && folder(order[g])) again[order[k]] = true;
            else if (order[k] < clash) clash = order[k], clashFirst = order[g];
        }
        g = end;
    }

    // Equal but for case: each name after the first of its kind, in walk
    // order, up to the clash.
    std::vector<uint32_t> folded;
    for (uint32_t at : order)
        if (!again[at] && at < clash) folded.push_back(at);
    std::sort(folded.begin(), folded.end(), [&](uint32_t a, uint32_t b) {
        if (caseLess(name(a), name(b))) return true;
        if (caseLess(name(b), name(a))) return false;
        return a < b;
    });
    std::vector<std::pair<uint32_t, uint32_t>> warnings;  // (claimant, first of its kind)
    for (size_t g = 0; g < folded.size();) {
        size_t end = g + 1;
        while (end < folded.size() && !caseLess(name(folded[g]), name(folded[end]))) ++end;
        for (size_t k = g + 1; k < end; ++k) warnings.emplace_back(folded[k], folded[g]);
        g = end;
    }
    std::sort(warnings.begin(), warnings.end());
    for (const auto& [at, first] : warnings)
        files.Warn(name(first) + " and " + name(at) +
                   " differ only in case: where case is not told apart (Windows), one replaces the other");
    if (clash != UINT32_MAX)
        throw Refusal(source(clashFirst) + " and " + source(clash) + " would both be stored as " + name(clash) +
                      " (one would replace the other on extraction)");

    std::vector<Entry> kept;
    for (size_t k = 0; k < entries.size(); ++k)
        if (!again[firstEntry + k]) kept.push_back(std::move(entries[k]));
    entries = std::move(kept);
}

struct Gathered {
    std::vector<std::unique_ptr<std::string>> tops;  // what the inputs' top points at
    std::vector<Input> inputs;
    std::vector<Entry> entries;
    bool incomplete = false;
};

Gathered Gather(const CreateOptions& o, std::ostream& err) {
    Collector files(o, err);
    size_t folders = 0;
    for (const auto& arg : o.inputs) {
        struct stat st;
        if (o.recurse && ::stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ++folders;
    }
    for (const auto& arg : o.inputs) {
        struct stat st;
        if (::stat(arg.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) throw Refusal(arg + ": no such file or directory");
            files.LeftOut(arg, "cannot be read (" + ErrnoText(errno) + "); left out");
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!o.recurse) throw Refusal(arg + ": is a directory (use -r to take in its files)");
            Ancestors above{{st.st_dev, st.st_ino}};
            if (folders < 2) {
                files.NewTop(arg);
                Walk(fs::path(arg), fs::path(), "", files, above);
                continue;
            }
            // Several trees: each below its own name, as zip and tar keep
            // them, so that their files of one name stay apart.
            fs::path top = fs::path(arg).lexically_normal();
            std::string name = top.filename().string();
            if (name.empty() || name == "." || name == "..") {
                top = fs::absolute(top).lexically_normal();
                if (top.filename().empty()) top = top.parent_path();
                name = top.filename().string();
            }
            top = top.parent_path();
            const std::string sub = files.Map().Dir(name, "", name);
            files.NewTop(top.string());
            Walk(top, fs::path(name), sub, files, above);
            if (files.Records()) files.AddEntry(arg, name, st, EntryFolder);
        } else if (S_ISREG(st.st_mode)) {
            if (files.Output().Is(st)) throw Refusal(arg + ": is the output file itself");
            if (::faccessat(AT_FDCWD, arg.c_str(), R_OK, AT_EACCESS) != 0) {
                files.LeftOut(arg, "cannot be read (" + ErrnoText(errno) + "); left out");
                continue;
            }
            Input in;
            in.top = files.NewTop(arg);
            in.relHost = fs::path(arg).filename().string();
            in.argument = true;
            files.Add(std::move(in), st, fs::path(arg).filename().string());
        } else {
            throw Refusal(arg + ": not a regular file");
        }
    }
    Gathered g;
    g.inputs = files.Take();
    g.entries = files.TakeEntries();
    g.tops = files.TakeTops();
    if (!o.dosOnly) CheckNames(g.inputs, g.entries, files);
    g.incomplete = files.Incomplete();
    return g;
}

// The comment the member-comments file gives the input, or null; the key
// is made only when there is a file to look it up in.
const std::string* CommentFor(const std::map<std::string, std::string>& comments, const Input& in) {
    if (comments.empty()) return nullptr;
    const auto c = comments.find(in.Key());
    return c == comments.end() ? nullptr : &c->second;
}

std::string ReadText(const std::string& path) {
    // Text bound for a record, whose length is a 32-bit field.
    const auto bytes = ReadWholeFile(path, 0xFFFFFFFFu);
    return std::string(bytes.begin(), bytes.end());
}

std::map<std::string, std::string> ReadMemberComments(const std::string& path, bool raw) {
    std::map<std::string, std::string> comments;
    std::istringstream in(ReadText(path));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        const std::string where = path + " line " + std::to_string(number);
        if (tab == std::string::npos || tab == 0) throw Refusal(where + ": expected PATH<TAB>COMMENT");
        std::string text;
        try {
            text = CommentFromText(line.substr(tab + 1), raw);
        } catch (const std::runtime_error& e) {
            throw Refusal(where + ": " + e.what());
        }
        if (!comments.emplace(KeyOf(line.substr(0, tab)), text).second)
            throw Refusal(where + ": a second comment for " + line.substr(0, tab));
    }
    return comments;
}

void CheckNoNul(const std::string& text, const std::string& what) {
    if (text.find('\0') != std::string::npos)
        throw Refusal(what + " holds a NUL byte, which would cut it short when shown");
}

#if defined(__aarch64__)
const std::string NativeStub = "linux-arm64";
#else
const std::string NativeStub = "linux-x86-64";
#endif

// No stub image comes near this size; a larger file is a self-extracting
// file whose stub stands at its front.
constexpr uint64_t StubReadLimit = 16u << 20;

// What LoadStub says beside the image.
struct StubNotes {
    bool droppedSignature = false;
};

// The --version-info words, checked before anything is read.
std::vector<std::pair<std::string, std::string>> VersionInfoWords(const CreateOptions& o) {
    std::vector<std::pair<std::string, std::string>> words;
    try {
        for (const std::string& w : o.versionInfo) words.push_back(ParseVersionInfoWord(w));
    } catch (const std::runtime_error& e) {
        throw Refusal(e.what());
    }
    return words;
}

// A Windows stub gets the made file's version information and icon; with
// windows false the stub is taken as it is (the DOS half of dos+windows).
Bytes LoadStub(const CreateOptions& o, std::vector<size_t>* fieldTags, StubNotes* notes, bool windows = true);

Bytes DressStub(Bytes stub, const CreateOptions& o, StubNotes* notes) {
    WindowsStubOptions w;
    w.fileName = fs::path(o.output).filename().string();
    w.icon = o.icon;
    w.versionInfo = VersionInfoWords(o);
    try {
        PreparedStub prepared = PrepareWindowsStub(std::move(stub), w);
        notes->droppedSignature = notes->droppedSignature || prepared.droppedSignature;
        return std::move(prepared.image);
    } catch (const std::runtime_error& e) {
        throw Refusal(e.what());
    }
}

Bytes LoadStub(const CreateOptions& o, std::vector<size_t>* fieldTags, StubNotes* notes, bool windows) {
    if (o.stub == "none") {
        if (o.icon || !o.versionInfo.empty()) throw Refusal("--icon and --version-info need a Windows stub");
        return {};
    }
    if (o.stub == "dos+windows") {
        // The 32-bit Windows stub: it runs on every Windows that can run a
        // file made for DOS as well.
        CreateOptions dosPart = o, windowsPart = o;
        dosPart.stub = "dos";
        windowsPart.stub = "windows-x86";
        try {
            DualImage dual = CombineDosAndWindows(LoadStub(dosPart, nullptr, notes, false),
                                                  LoadStub(windowsPart, nullptr, notes));
            *fieldTags = dual.fieldTags;
            return dual.image;
        } catch (const WriterError& e) {
            throw Refusal(std::string("dos+windows: ") + e.what());
        }
    }
    std::string path = o.stub;
    // The stubs that the build makes, by the system they run on; the native
    // Linux stub may also stand as plain sfxstub.
    const std::string named = path.empty() ? NativeStub : path;
    static const std::pair<const char*, const char*> built[] = {
        {"dos", "sfxstub.exe"},
        {"linux-x86-64", "sfxstub-linux-x86-64"},
        {"linux-arm64", "sfxstub-linux-arm64"},
        {"windows-x64", "sfxstub-win64.exe"},
        {"windows-x86", "sfxstub-win32.exe"},
        {"windows-gui-x64", "sfxstub-wingui64.exe"},
        {"windows-gui-x86", "sfxstub-wingui32.exe"},
    };
    for (const auto& [word, file] : built) {
        if (named != word) continue;
        path = StubImagePath(file);
        if (named == NativeStub && !fs::exists(path)) path = StubImagePath("sfxstub");
        if (!fs::exists(path))
            throw Refusal("no stub image " + std::string(file) + " in " + StubImageFolders() + " (the " + named +
                          " stub " + file + " is not built or not installed" +
                          (named == NativeStub || named == "dos" ? "" : "; it needs its cross compiler") + ")" +
                          "; name one with --stub FILE");
        break;
    }
    // A self-extracting file named as the stub: its stub is the part before
    // the archive that its fields point at, so only a stub's worth of its
    // front is read, and only that part is looked at.
    Bytes stub;
    try {
        const FileSource file(path);
        stub.resize(static_cast<size_t>(std::min<uint64_t>(file.Size(), StubReadLimit)));
        stub.resize(file.ReadAt(0, stub.data(), stub.size()));
    } catch (const std::runtime_error& e) {
        throw Refusal(std::string("stub: ") + e.what());
    }
    char tag[StubTagSize];
    SpellStubTag(tag);
    const auto first = std::search(stub.begin(), stub.end(), tag, tag + sizeof tag);
    if (first == stub.end()) throw Refusal(path + ": not a stub image (no field tag in it)");
    const size_t block = static_cast<size_t>(first - stub.begin());
    if (block + StubFieldsSize <= stub.size()) {
        const uint32_t start = Load32(stub.data() + block + StubStartOffsetAt);
        if (start != 0) {
            if (start < block + StubFieldsSize || start > stub.size())
                throw Refusal(path + ": its stub fields point outside the file");
            stub.resize(start);
        }
    }
    // A file made for DOS and Windows holds the two stubs' field tags, each
    // filled in alike: taken as the image for two systems it is.
    std::vector<size_t> tags;
    for (auto at = first; at != stub.end(); at = std::search(at + 1, stub.end(), tag, tag + sizeof tag))
        tags.push_back(static_cast<size_t>(at - stub.begin()));
    if (tags.size() > 1 && fieldTags) {
        *fieldTags = tags;
        return stub;
    }
    try {
        if (!FindStubFields(stub)) throw Refusal(path + ": not a stub image (no field tag in it)");
    } catch (const WriterError& e) {
        throw Refusal(path + ": " + e.what());
    }
    return windows ? DressStub(std::move(stub), o, notes) : stub;
}

// The sum that a PE image's checksum field holds, over every byte written.
class ChecksumSink {
public:
    explicit ChecksumSink(const Bytes& stub) {
        try {
            if (const auto h = ReadPeHeaders(stub)) sum_.emplace(h->ChecksumAt());
        } catch (const PeError&) {
            // Not a PE image that a loader would take: nothing to sum.
        }
    }
    void Add(const uint8_t* data, size_t size) {
        if (sum_) sum_->Add(data, size);
    }
    void Store(AtomicFile& file) const {
        if (!sum_) return;
        uint8_t value[4];
        Store32(value, sum_->Value());
        file.Overwrite(sum_->At(), value, sizeof value);
    }

private:
    std::optional<PeChecksum> sum_;
};

// The DOS date and time of a file modified at seconds (since 1970, UTC).
void DosDateTimeOfSeconds(int64_t seconds, uint16_t& date, uint16_t& time) {
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    localtime_r(&t, &tm);
    const uint32_t packed =
        PackDosMoment(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    date = static_cast<uint16_t>(packed >> 16);
    time = static_cast<uint16_t>(packed);
}

Bytes Compress(int method, const uint8_t* data, size_t size, bool bestLevel, unsigned threads = 1) {
    if (method == Method10) return CompressMethod10(data, size, threads);
    if (method == Method11)
        return CompressMethod11(data, size, bestLevel ? Method11Level::Best : Method11Level::Default, threads);
    throw std::logic_error("no compressor for method " + std::to_string(method));
}

// Expands the compressed form through the decoders and compares it with the
// original, so a compressor fault can never ship a member that fails.
bool RoundTrips(int method, const Bytes& packed, const Bytes& original) {
    if (packed.size() > MaxCompressedSize) return false;
    size_t at = 0;
    bool same = true;
    const auto e = ExpandMemberData(static_cast<uint8_t>(method), packed.data(),
                                    static_cast<uint32_t>(packed.size()), [&](const uint8_t* p, size_t n) {
                                        if (at + n > original.size() || !std::equal(p, p + n, original.begin() + at))
                                            same = false;
                                        at += n;
                                        return same;
                                    });
    return e.complete && same && at == original.size();
}

std::string MethodLabel(int method) {
    return method == MethodStored ? "stored" : "method " + std::to_string(method);
}

// The data of the member's extension record; for the first of a file's
// parts the whole file's size and CRC-32, which are known only once its
// last part has been read, are given by the caller.
Bytes ExtensionFor(const Input& in, uint32_t wholeSize, uint32_t wholeCrc32) {
    MemberExtension e{};
    if (in.part >= 2) {
        e.has = HasPart;
        e.part = in.part;
    } else {
        // A file in one member: its size is the header's, its CRC-32 alone
        // stands in the record.
        e.has = HasMode | HasTime | (in.part == 0 ? HasFileCrc : HasWhole);
        if (in.keepName) {
            e.has |= HasName;
            e.name = reinterpret_cast<const uint8_t*>(in.relHost.data());
            e.nameLength = static_cast<uint16_t>(in.relHost.size());
        }
        e.mode = in.mode;
        e.secondsLow = static_cast<uint32_t>(static_cast<uint64_t>(in.seconds));
        e.secondsHigh = static_cast<int32_t>(in.seconds >> 32);
        e.nanoseconds = in.nanoseconds;
        e.wholeSize = wholeSize;
        e.wholeCrc32 = wholeCrc32;
    }
    uint8_t record[ExtensionRecordMax];
    const uint32_t length = BuildExtension(e, record, sizeof record);
    if (length == 0) throw std::logic_error(in.HostPath() + ": its extension record could not be built");
    return Bytes(record, record + length);
}

// The data of a folder's or link's entry record.
Bytes EntryRecord(const Entry& entry) {
    MemberExtension e{};
    e.has = HasName | HasKind | HasMode | HasTime;
    e.name = reinterpret_cast<const uint8_t*>(entry.name.data());
    e.nameLength = static_cast<uint16_t>(entry.name.size());
    e.kind = entry.kind;
    e.mode = entry.mode;
    e.secondsLow = static_cast<uint32_t>(static_cast<uint64_t>(entry.seconds));
    e.secondsHigh = static_cast<int32_t>(entry.seconds >> 32);
    e.nanoseconds = entry.nanoseconds;
    if (entry.kind != EntryFolder) {
        // A link's own mode and time mean nothing on most systems; the
        // hard link's are its file's.
        e.has = HasName | HasKind | HasTarget;
        if (entry.kind == EntrySymlink) e.has |= HasTime;
        e.target = reinterpret_cast<const uint8_t*>(entry.target.data());
        e.targetLength = static_cast<uint16_t>(entry.target.size());
    }
    uint8_t record[ExtensionRecordMax];
    const uint32_t length = BuildExtension(e, record, sizeof record);
    if (length == 0) throw std::logic_error(entry.hostPath + ": its entry record could not be built");
    return Bytes(record, record + length);
}

// Whether the archive asks the host stubs to restore its folders without
// /P: with -r (not --flat) when a member or entry has any.
bool IsTree(const CreateOptions& o, const Gathered& g) {
    if (!o.recurse || o.flat || o.dosOnly) return false;
    for (const Input& in : g.inputs)
        if (in.relHost.find('/') != std::string::npos) return true;
    for (const Entry& e : g.entries)
        if (e.kind == EntryFolder || e.name.find('/') != std::string::npos) return true;
    return false;
}

uint32_t Crc32Of(const Bytes& data) {
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), data.data(), data.size()));
}

// The member's bytes: the whole file, or the stretch of it that the part covers.
Bytes ReadMemberData(const Input& in) {
    if (in.part == 0) return ReadWholeFile(in.HostPath(), MaxExpandedSize);
    const FileSource file(in.HostPath());
    Bytes data(static_cast<size_t>(in.size));
    size_t got = 0;
    while (got < data.size()) {
        const size_t n = file.ReadAt(in.offset + got, data.data() + got, data.size() - got);
        if (n == 0) throw std::runtime_error(PrintableUtf8(in.HostPath()) + ": became shorter while it was read");
        got += n;
    }
    return data;
}

struct Packed {
    MemberPlan member;
    uint32_t crc32 = 0;  // of the member's expanded bytes, for the extension record
    std::string warning;
    std::string error;
};

// Reads one input and packs it with the best of the methods that round-trip
// (with -m auto, of those that the look at the member finds worth running).
Packed Pack(const Input& in, const std::vector<int>& allowed, bool choose, const std::string* comment,
            bool bestLevel, unsigned threads) {
    Packed p;
    try {
        Bytes data = ReadMemberData(in);
        const std::vector<int> methods =
            choose ? MethodsWorthTrying(data.data(), data.size(), allowed,
                                        [](int method, const uint8_t* d, size_t n) {
                                            return Compress(method, d, n, false).size();
                                        })
                   : allowed;
        MemberPlan& m = p.member;
        m.name = in.dosName;
        m.storedPath = in.dosDir;
        DosDateTimeOfSeconds(in.seconds, m.fileDate, m.fileTime);
        m.expandedSize = static_cast<uint32_t>(data.size());
        m.crc = 0;
        for (size_t at = 0; at < data.size(); at += 0x8000) {
            const size_t n = std::min<size_t>(0x8000, data.size() - at);
            m.crc = Crc16Update(m.crc, static_cast<uint16_t>(n), data.data() + at);
        }
        if (in.record) {
            p.crc32 = Crc32Of(data);
            if (in.part != 1) m.extension = ExtensionFor(in, m.expandedSize, p.crc32);
        }
        if (comment) m.comment = *comment;
        m.method = MethodStored;
        for (int method : methods) {
            if (data.empty()) break;
            Bytes packed = Compress(method, data.data(), data.size(), bestLevel, threads);
            const size_t best = m.method == MethodStored ? data.size() : m.data.size();
            if (packed.size() >= best) continue;
            if (!RoundTrips(method, packed, data)) {
                p.warning += (p.warning.empty() ? "" : "; ") + PrintableUtf8(in.HostPath()) + ": " + MethodLabel(method) +
                             " did not expand back to the file; not used";
                continue;
            }
            m.method = static_cast<uint8_t>(method);
            m.data = std::move(packed);
        }
        if (m.method == MethodStored) m.data = std::move(data);
    } catch (const std::exception& e) {
        p.error = e.what();
    }
    return p;
}

// The liblzma settings of a group: level 6 with a dictionary of 32 MiB
// (level 6's 8 MiB gives up 3% on large trees), or with --best level 9,
// extreme, and its 64 MiB; the dictionary no larger than the group needs.
Method14Options GroupOptions(const CreateOptions& o) {
    Method14Options m;
    m.preset = o.best ? 9 : 6;
    m.extreme = o.best;
    if (!o.best) m.dictionaryCap = 32u << 20;
    return m;
}

// Reads the members of one solid group and packs them as one stream: the
// first member carries the stream, each later one a link back to it (see
// format/method14_member.h). Members are checked as Pack checks them; a
// stream that does not expand back to the members is not used, and they
// are stored instead.
std::vector<Packed> PackGroup(const std::vector<Input>& inputs, size_t first, size_t count,
                              const std::map<std::string, std::string>& memberComments, const CreateOptions& o) {
    std::vector<Packed> out(count);
    std::vector<Bytes> data(count);
    try {
        uint64_t total = 0;
        for (size_t k = 0; k < count; ++k) {
            const Input& in = inputs[first + k];
            data[k] = ReadMemberData(in);
            MemberPlan& m = out[k].member;
            m.name = in.dosName;
            m.storedPath = in.dosDir;
            DosDateTimeOfSeconds(in.seconds, m.fileDate, m.fileTime);
            m.expandedSize = static_cast<uint32_t>(data[k].size());
            m.crc = 0;
            for (size_t at = 0; at < data[k].size(); at += 0x8000) {
                const size_t n = std::min<size_t>(0x8000, data[k].size() - at);
                m.crc = Crc16Update(m.crc, static_cast<uint16_t>(n), data[k].data() + at);
            }
            if (in.record) {
                out[k].crc32 = Crc32Of(data[k]);
                if (in.part != 1) m.extension = ExtensionFor(in, m.expandedSize, out[k].crc32);
            }
            if (const std::string* c = CommentFor(memberComments, in)) m.comment = *c;
            total += data[k].size();
        }
        std::vector<Piece> pieces;
        std::vector<std::pair<const uint8_t*, size_t>> expect;
        for (const Bytes& d : data) {
            pieces.push_back({d.data(), d.size()});
            expect.push_back({d.data(), d.size()});
        }
        const Method14Stream stream = CompressMethod14Pieces(pieces, GroupOptions(o));
        GroupHead head{stream.properties, stream.dictionarySize, static_cast<uint32_t>(total)};
        if (!GroupStreamExpandsTo(head, stream.data.data(), stream.data.size(), expect) ||
            stream.data.size() + GroupHeadBytes > MaxCompressedSize) {
            out[0].warning = inputs[first].HostPath() + " and the " + std::to_string(count - 1) +
                             " members behind it: method 14 did not expand back to the files; stored instead";
            for (size_t k = 0; k < count; ++k) {
                out[k].member.method = MethodStored;
                out[k].member.data = std::move(data[k]);
            }
            return out;
        }
        Bytes& h = out[0].member.data;
        h.reserve(GroupHeadBytes + stream.data.size());
        auto put32 = [](Bytes& b, uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        h.push_back(GroupStarts);
        h.push_back(head.properties);
        put32(h, head.dictionarySize);
        put32(h, head.groupSize);
        h.insert(h.end(), stream.data.begin(), stream.data.end());
        out[0].member.method = Method14;
        // A link's way back: the head's header and data, and the headers
        // and links of the members between.
        uint64_t back = sizeof(MemberHeader) + h.size();
        uint64_t start = data[0].size();
        for (size_t k = 1; k < count; ++k) {
            Bytes& l = out[k].member.data;
            l.push_back(GroupContinues);
            put32(l, static_cast<uint32_t>(back));
            put32(l, static_cast<uint32_t>(start));
            out[k].member.method = Method14;
            back += sizeof(MemberHeader) + GroupLinkBytes;
            start += data[k].size();
        }
        if (back > 0xFFFFFFFFu) throw TooLarge();
    } catch (const std::exception& e) {
        out[0].error = e.what();
    }
    return out;
}

// Methods to try for each member (stored is the fall-back of all); with
// --best, auto tries every one and keeps the smallest.
std::vector<int> MethodsToTry(const CreateOptions& o) {
    std::vector<int> methods;
    if (o.method == "auto") {
        for (int m : {int(Method10), int(Method11)})
            if (HaveMethod(m)) methods.push_back(m);
    } else if (o.method == "lzma" || o.method == "14") {
        methods.push_back(Method14);
    } else if (o.method == "2" || o.method == "10" || o.method == "11") {
        const int m = std::stoi(o.method);
        if (!HaveMethod(m)) throw Refusal("method " + o.method + ": this sfxtool has no compressor for it");
        if (m != MethodStored) methods.push_back(m);
    } else {
        throw Refusal("-m " + o.method + ": expected auto, 2, 10, 11 or lzma");
    }
    return methods;
}

std::optional<std::string> ArchiveComment(const CreateOptions& o) {
    std::optional<std::string> comment;
    if (o.comment) {
        try {
            comment = CommentFromText(*o.comment, o.rawComment);
        } catch (const std::runtime_error& e) {
            throw Refusal(std::string("-c: ") + e.what());
        }
    }
    if (o.commentFile) comment = CommentFromFile(ReadText(*o.commentFile), o.rawComment);
    if (comment) CheckNoNul(*comment, "the archive comment");
    return comment;
}

// The windowed stubs' title and default destination into a, when given;
// what a stub would refuse is refused here.
void TakeWindowedFields(const CreateOptions& o, ArchiveExtension& a) {
    if ((o.title || o.defaultDir) && o.dosOnly)
        throw Refusal("--title and --default-dir live in the extension records, which --dos-only leaves out");
    auto take = [&](const std::optional<std::string>& text, const char* option, uint32_t bit, const uint8_t** data,
                    uint16_t* length) {
        if (!text) return;
        if (text->empty()) throw Refusal(std::string(option) + ": empty");
        if (text->size() > ArchiveTextMax)
            throw Refusal(std::string(option) + ": longer than " + std::to_string(ArchiveTextMax) + " bytes");
        CheckNoNul(*text, option);
        a.has |= bit;
        *data = reinterpret_cast<const uint8_t*>(text->data());
        *length = static_cast<uint16_t>(text->size());
    };
    take(o.title, "--title", HasArchiveTitle, &a.title, &a.titleLength);
    take(o.defaultDir, "--default-dir", HasArchiveDestination, &a.destination, &a.destinationLength);
}

// What the stub would take for damage in the inputs, said before a member
// is read; returns the bytes of input in all.
uint64_t CheckInputs(const std::vector<Input>& inputs, const std::map<std::string, std::string>& memberComments) {
    // Without extension records nothing reaches a member beyond 65,534:
    // its stored path would be lost.
    if (inputs.size() > LastRecordFileNumber && !inputs.empty() && !inputs.front().record)
        throw Refusal(std::to_string(inputs.size()) +
                      " members: without extension records (--dos-only) records reach at most 65,534 members");
    std::set<std::string> used;
    uint64_t total = 0;
    size_t number = 0;
    for (const auto& in : inputs) {
        ++number;
        const std::string* c = CommentFor(memberComments, in);
        if (number > LastRecordFileNumber && c)
            throw Refusal(in.HostPath() + ": no comment can reach a member beyond the 65,534th");
        if (in.dosDir.size() > StoredPathMax)
            throw Refusal(in.HostPath() + ": stored path " + in.dosDir + " is longer than 79 bytes");
        if (c) {
            CheckNoNul(*c, "the comment for " + in.HostPath());
            used.insert(in.Key());
        }
        total += in.size;
    }
    for (const auto& [key, text] : memberComments)
        if (!used.count(key)) throw Refusal("member comment for " + key + ": no such member");
    return total;
}

// The member that --run names: by its name as stored (a leading ./ aside),
// by the path it was given as on this command line, or by its 8.3 path
// ('/' or '\\' between the folders, in any case).
const Input* ProgramMember(const std::vector<Input>& inputs, std::string program) {
    while (program.rfind("./", 0) == 0) program.erase(0, 2);
    for (const auto& in : inputs)
        if (in.part <= 1 && in.relHost == program) return &in;
    for (const auto& in : inputs)
        if (in.part <= 1 && in.Key() == KeyOf(program)) return &in;
    std::string dos = program;
    for (auto& ch : dos) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const auto& in : inputs)
        if (in.part == 0 && in.dosDir + in.dosName == dos)
            return &in;
    return nullptr;
}

// The archive record for --run, --temp, --title, --default-dir and a tree;
// nothing without them.
std::optional<Bytes> ArchiveRecordFor(const CreateOptions& o, const std::vector<Input>& inputs, bool tree,
                                      std::ostream& err) {
    if (!o.run && !o.temp && !o.title && !o.defaultDir && !tree) return std::nullopt;
    ArchiveExtension a{};
    TakeWindowedFields(o, a);
    if ((o.run || o.temp) && o.dosOnly)
        throw Refusal(std::string(o.run ? "--run" : "--temp") +
                      " is carried by the extension records, which --dos-only leaves out");
    std::string run;
    if (o.run) {
        std::vector<std::string> words;
        try {
            words = SplitRunWords(*o.run);
        } catch (const RunWordsError& e) {
            throw Refusal(e.what());
        }
        const Input* program = ProgramMember(inputs, words[0]);
        if (!program)
            throw Refusal("--run " + words[0] +
                          ": no member of this archive has that name (give it as the listing shows it, "
                          "relative to the folder it was taken from)");
        if (!program->keepName)
            throw Refusal("--run " + words[0] + ": its member keeps no long name, by which the stubs know it");
        if (!(program->mode & 0111))
            err << "sfxtool: warning: --run " << words[0]
                << ": the file is not executable (no x permission bit); the Linux stub will not be able to run "
                   "it\n";
        words[0] = program->relHost;
        for (const auto& w : words) run += w + '\0';
        if (run.size() > 0xFFFF) throw Refusal("--run: its words are longer than the archive record holds");
        a.has |= HasArchiveRun;
        a.run = reinterpret_cast<const uint8_t*>(run.data());
        a.runLength = static_cast<uint16_t>(run.size());
        a.runWords = static_cast<uint16_t>(words.size());
    }
    if (o.temp) {
        a.has |= HasArchiveFlags;
        a.flags |= ArchiveFlagTemp;
    }
    if (tree) {
        a.has |= HasArchiveFlags;
        a.flags |= ArchiveFlagTree;
    }
    Bytes record(ExtensionRecordMax);
    const uint32_t length = BuildArchiveRecord(a, record.data(), static_cast<uint32_t>(record.size()));
    if (length == 0)
        throw Refusal(std::string(o.run ? "--run: its words are" : "--title and --default-dir are") +
                      " longer than the archive record holds (" + std::to_string(ExtensionRecordMax) +
                      " bytes in all)");
    record.resize(length);
    return record;
}

// The 8.3 name the stub's field says the file is shipped under.
std::string OwnFileName(const CreateOptions& o) {
    if (!o.ownName) return ToDosName(fs::path(o.output).filename().string());
    std::string name = *o.ownName;
    for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (!IsDosName(name)) throw Refusal("--name " + *o.ownName + ": not an 8.3 name");
    return name;
}

// What one worker packs at a time: one member, or with method 14 the
// consecutive members of one solid group.
struct Unit {
    size_t first = 0;
    size_t count = 1;
    uint64_t size = 0;   // bytes of input
    bool group = false;  // a solid group (method 14), packed as one stream
};

// -j workers pack the units (members, or solid groups), each on its own,
// taking them in input order; the writer takes them back in that order, so
// the bytes do not depend on the timing. Units read or packed but not yet
// written hold at most heldInputLimit bytes of input between them (one unit
// alone may hold more). Whatever ends the run, the workers are stopped and
// joined first.
class PackingPool {
public:
    PackingPool(const std::vector<Input>& inputs, const std::vector<Unit>& units, const std::vector<int>& methods,
                const std::map<std::string, std::string>& memberComments, const CreateOptions& o,
                uint64_t heldInputLimit)
        : inputs_(inputs), units_(units), methods_(methods), memberComments_(memberComments), o_(o),
          heldInputLimit_(heldInputLimit),
          // With --best every method is tried on every member: size before time.
          choose_(o.method == "auto" && !o.best), packed_(units.size()), held_(units.size(), 0),
          ready_(units.size(), 0) {
        unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
        // Threads that find no member of their own share a large one's parts:
        // a member above the limit on held input is packed alone, by all.
        allThreads_ = jobs;
        partThreads_ = std::max<unsigned>(1, jobs / std::max<size_t>(1, std::min<size_t>(jobs, units.size())));
        jobs = static_cast<unsigned>(std::min<size_t>(jobs, units.size()));
        underway_ = std::vector<Underway>(std::max(jobs, 1u));
        for (unsigned j = 0; j < jobs; ++j) pool_.emplace_back([this, j] { Work(j); });
    }

    ~PackingPool() {
        {
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        wakeWorkers_.notify_all();
        for (auto& t : pool_) t.join();
    }

    // Unit i once packed, the bar moving while it waits.
    std::vector<Packed> Take(size_t i, Progress& bar) {
        std::unique_lock<std::mutex> lock(mu_);
        while (!ready_[i]) {
            wakeWriter_.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            bar.Update(Done());
            lock.lock();
        }
        return std::move(packed_[i]);
    }

    // Unit i is written: what it held is free for the next ones.
    void Release(size_t i) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            inFlight_ -= held_[i];
        }
        wakeWorkers_.notify_all();
    }

private:
    // Bytes of input taken in so far: each unit in the making counts as
    // far as its compressor has come through it, so the bar moves within a
    // large one too.
    uint64_t Done() const {
        uint64_t sum = done_.load();
        for (const Underway& u : underway_) sum += u.size.load() * u.share.load() / CompressProgressWhole;
        return sum;
    }

    std::vector<Packed> PackUnit(const Unit& u) {
        if (u.group) return PackGroup(inputs_, u.first, u.count, memberComments_, o_);
        std::vector<Packed> one;
        one.push_back(Pack(inputs_[u.first], methods_, choose_, CommentFor(memberComments_, inputs_[u.first]),
                           o_.best, u.size > heldInputLimit_ ? allThreads_ : partThreads_));
        return one;
    }

    void Work(unsigned slot) {
        CompressProgress = &underway_[slot].share;
        const size_t n = units_.size();
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(mu_);
                const auto mayGo = [&] {
                    return stop_ || next_ >= n || inFlight_ == 0 || inFlight_ + units_[next_].size <= heldInputLimit_;
                };
                if (!mayGo()) {
                    // Only the writer frees what is held: it may not sleep now.
                    wakeWriter_.notify_one();
                    wakeWorkers_.wait(lock, mayGo);
                }
                if (stop_ || next_ >= n) return;
                i = next_++;
                held_[i] = units_[i].size;
                inFlight_ += held_[i];
            }
            underway_[slot].share = 0;
            underway_[slot].size = units_[i].size;
            std::vector<Packed> p = PackUnit(units_[i]);
            bool tell;
            underway_[slot].size = 0;
            done_ += units_[i].size;
            {
                std::lock_guard<std::mutex> lock(mu_);
                // What stays held until written is the data as stored.
                uint64_t stored = 0;
                for (const Packed& m : p) stored += m.member.data.size();
                const uint64_t keep = std::min<uint64_t>(held_[i], stored);
                inFlight_ -= held_[i] - keep;
                held_[i] = keep;
                packed_[i] = std::move(p);
                ready_[i] = 1;
                // The writer only has to keep up: it is woken for a batch of
                // members (a wake-up for each would cost a switch between
                // threads per small file), at the last one, and whenever a
                // worker would wait for it.
                tell = ++completed_ == n || completed_ % WriterBatch == 0;
            }
            if (tell) wakeWriter_.notify_one();
            wakeWorkers_.notify_all();
        }
    }

    struct Underway {
        std::atomic<uint64_t> size{0};
        std::atomic<uint32_t> share{0};
    };
    const std::vector<Input>& inputs_;
    const std::vector<Unit>& units_;
    const std::vector<int>& methods_;
    const std::map<std::string, std::string>& memberComments_;
    const CreateOptions& o_;
    const uint64_t heldInputLimit_;
    const bool choose_;
    unsigned allThreads_ = 1;   // for a member packed alone
    unsigned partThreads_ = 1;  // for each member of several in hand
    std::vector<std::vector<Packed>> packed_;
    std::vector<uint64_t> held_;
    std::vector<char> ready_;
    std::vector<Underway> underway_;
    std::mutex mu_;
    std::condition_variable wakeWorkers_, wakeWriter_;
    static constexpr size_t WriterBatch = 64;
    size_t completed_ = 0;  // units packed
    size_t next_ = 0;
    uint64_t inFlight_ = 0;
    bool stop_ = false;
    std::atomic<uint64_t> done_{0};
    std::vector<std::thread> pool_;
};

// The line that names a member as it is written.
void ShowMember(std::ostream& out, const Input& in, const MemberPlan& m) {
    const std::string stored = in.dosDir + in.dosName;
    std::string plain = in.relHost;
    for (auto& ch : plain) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    out << "  adding " << stored;
    if (plain != stored) out << "  <- " << PrintableUtf8(in.Shown());
    if (in.part) out << " (part " << in.part << " of " << in.parts << ")";
    out << "  (" << MethodLabel(m.method) << ", " << m.expandedSize << " -> " << m.data.size() << ")\n";
}

// The whole file's size and CRC-32 over the parts written so far; at its
// last part the first part's record is complete.
struct PartsUnderway {
    size_t first = 0;       // the member, as the writer counts them
    size_t firstInput = 0;  // its input
    uint64_t size = 0;
    uint32_t crc32 = 0;
};

// Writes every member as it comes out of the pool, in input order; returns
// the bytes of member data written.
uint64_t WriteMembers(const std::vector<Input>& inputs, const std::vector<Unit>& units, PackingPool& pool,
                      SfxWriter& writer, uint64_t total, const CreateOptions& o, std::ostream& out,
                      std::ostream& err, bool* incomplete) {
    uint64_t packedBytes = 0;
    PartsUnderway parts;
    Progress bar("create", total, o.quiet);
    size_t added = 0;           // members written, for the first part's record
    size_t dropped = SIZE_MAX;  // the first part of a file given up: its parts go too
    for (size_t u = 0; u < units.size(); ++u) {
        std::vector<Packed> unit = pool.Take(u, bar);
        for (const Packed& p : unit)
            if (!p.error.empty() && unit.size() > 1) throw std::runtime_error(p.error);
        for (size_t k = 0; k < unit.size(); ++k) {
            Packed& p = unit[k];
            const size_t i = units[u].first + k;
            const Input& in = inputs[i];
            if (in.part > 1 && dropped != SIZE_MAX) {
                // A solid group links its members by where they stand: one
                // of them cannot go without the links behind it failing.
                if (units[u].group)
                    throw std::runtime_error(in.HostPath() + ": its first part could not be read, and a solid group holds this one");
                continue;
            }
            dropped = SIZE_MAX;
            if (!p.error.empty()) {
                // A file that cannot be read once the walk has seen it: the
                // others are packed, and the status says one is missing.
                if (in.part > 1) throw std::runtime_error(p.error);
                bar.Finish();
                err << "sfxtool: " << p.error << "; left out\n";
                *incomplete = true;
                if (in.part == 1) dropped = i;
                continue;
            }
            if (!p.warning.empty()) err << "sfxtool: " << p.warning << "\n";
            MemberPlan& m = p.member;
            if (!o.quiet) {
                bar.Finish();
                ShowMember(out, in, m);
            }
            // The end marker and the records still follow.
            if (writer.Written() + sizeof(MemberHeader) + m.data.size() + 2 > 0xFFFFFFFFull) throw TooLarge();
            try {
                writer.AddMember(m);
            } catch (const WriterError& e) {
                throw Refusal(e.what());
            }
            if (in.record && in.part) {
                if (in.part == 1) parts = {added, i, 0, 0};
                parts.crc32 =
                    static_cast<uint32_t>(crc32_combine(parts.crc32, p.crc32, static_cast<z_off_t>(m.expandedSize)));
                parts.size += m.expandedSize;
                if (in.part == in.parts)
                    writer.SetExtension(parts.first, ExtensionFor(inputs[parts.firstInput],
                                                                  static_cast<uint32_t>(parts.size), parts.crc32));
            }
            ++added;
            packedBytes += m.data.size();
            m.data = Bytes();
        }
        pool.Release(u);
    }
    return packedBytes;
}

// The members in the units the pool packs: one each, or with method 14
// solid groups of consecutive members cut before the member that would
// take a group above groupSize (0: a group per member).
std::vector<Unit> UnitsOf(const std::vector<Input>& inputs, bool lzma, uint64_t groupSize) {
    std::vector<Unit> units;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const uint64_t size = inputs[i].size;
        if (lzma && !units.empty() && groupSize && units.back().size + size <= groupSize) {
            units.back().count++;
            units.back().size += size;
            continue;
        }
        units.push_back(Unit{i, 1, size, lzma});
    }
    return units;
}

// Method 14 is for the stubs that read it: the DOS stub meets its members
// as a compression type it does not support.
void RefuseLzmaForDos(const CreateOptions& o, const Bytes& stub, const std::vector<size_t>& fieldTags) {
    const std::string why = "method 14 (LZMA) is read by the Linux and Windows stubs, not by the DOS stub; ";
    if (o.dosOnly) throw Refusal("-m lzma with --dos-only: " + why + "leave out --dos-only");
    if (o.stub == "dos" || o.stub == "dos+windows")
        throw Refusal("-m lzma with --stub " + o.stub + ": " + why + "use a Linux or Windows stub, or -m auto");
#ifndef SFX_WINDOWS_STUBS_METHOD14
    if (o.stub.rfind("windows-", 0) == 0)
        throw Refusal("-m lzma with --stub " + o.stub +
                      ": the Windows stubs of this build do not carry method 14 (built with SFX_WINDOWS_METHOD14 off); "
                      "use a Linux stub, or -m auto");
#endif
    // A stub file: a DOS image is an MZ image without a PE header behind
    // it; an image for DOS and Windows holds two stubs' field tags.
    bool dos = fieldTags.size() > 1;
    if (stub.size() >= 64 && stub[0] == 'M' && stub[1] == 'Z') {
        const uint32_t pe = Load32(stub.data() + 0x3C);  // the PE header's offset
        dos = dos || pe > stub.size() - 4 || std::memcmp(stub.data() + pe, "PE\0\0", 4) != 0;
    }
    if (dos) throw Refusal("-m lzma with --stub " + o.stub + ": " + why + "use a Linux or Windows stub, or -m auto");
}

}  // namespace

bool HaveMethod(int method) {
    return method == MethodStored || method == Method10 || method == Method11 || method == Method14;
}

uint64_t SolidGroupSize(uint64_t total) { return std::clamp<uint64_t>(total / 4, SolidGroupMin, SolidGroupMax); }

std::optional<uint64_t> ParseByteCount(const std::string& text) {
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (digits == 0 || digits > 12 || text.size() > digits + 1) return std::nullopt;
    uint64_t n = std::stoull(text.substr(0, digits));
    if (digits < text.size()) {
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(text[digits])));
        const int shift = unit == 'K' ? 10 : unit == 'M' ? 20 : unit == 'G' ? 30 : -1;
        if (shift < 0) return std::nullopt;
        if (n > (UINT64_MAX >> shift)) return std::nullopt;
        n <<= shift;
    }
    return n;
}

int RunCreate(const CreateOptions& given, std::ostream& out, std::ostream& err) {
    // --smallest and --solid ask for method 14.
    CreateOptions o = given;
    if ((o.smallest || o.solid) && o.method == "auto") o.method = "lzma";
    const bool lzma = o.method == "lzma" || o.method == "14";
    if ((o.smallest || o.solid) && !lzma) {
        err << "sfxtool: create: " << (o.smallest ? "--smallest" : "--solid") << " is method 14's (-m lzma), not -m "
            << o.method << "\n";
        return ExitFailure;
    }
    if (o.solid && *o.solid > SolidGroupLimit) {
        err << "sfxtool: create: --solid=" << *o.solid << ": a solid group holds at most " << SolidGroupLimit
            << " bytes (1 GiB)\n";
        return ExitFailure;
    }
    // The output first: before a member is read, a wrong argument order or a
    // missing folder is said, and nothing is lost.
    if (const std::string why = OutputRefusal(o.output, o.force); !why.empty()) {
        err << "sfxtool: create: " << o.output << ": " << why << "\n";
        return ExitFailure;
    }
    try {
        // Everything the stub would take for damage is refused here, before
        // a single member is read or a byte written.
        const std::vector<int> methods = MethodsToTry(o);
        if (lzma) RefuseLzmaForDos(o, {}, {});
        ArchivePlan plan;
        plan.comment = ArchiveComment(o);
        std::map<std::string, std::string> memberComments;
        if (o.memberComments) memberComments = ReadMemberComments(*o.memberComments, o.rawComment);
        Gathered gathered = Gather(o, err);
        const std::vector<Input>& inputs = gathered.inputs;
        const uint64_t total = CheckInputs(inputs, memberComments);
        plan.archiveRecord = ArchiveRecordFor(o, inputs, IsTree(o, gathered), err);
        StubNotes notes;
        plan.stub = LoadStub(o, &plan.fieldTags, &notes);
        if (lzma) RefuseLzmaForDos(o, plan.stub, plan.fieldTags);
        if (!plan.stub.empty()) plan.ownFileName = OwnFileName(o);
        if (notes.droppedSignature)
            err << "sfxtool: create: the stub's signature is dropped (it would not hold for " << o.output
                << "); sign the made file\n";

        const uint64_t groupSize = o.solid ? *o.solid : SolidGroupSize(total);
        const std::vector<Unit> units = UnitsOf(inputs, lzma, groupSize);
        // Solid groups are larger than the members the limit was made for:
        // one group a thread may be in hand.
        const unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
        const uint64_t heldLimit = lzma ? std::max<uint64_t>(o.heldInputLimit, groupSize * jobs) : o.heldInputLimit;
        PackingPool pool(inputs, units, methods, memberComments, o, heldLimit);
        AtomicFile file(o.output);
        ChecksumSink checksum(plan.stub);
        SfxWriter writer(
            [&](const uint8_t* data, size_t size) {
                checksum.Add(data, size);
                file.Write(data, size);
            },
            plan.stub, plan.ownFileName, plan.comment, plan.fieldTags);
        if (plan.archiveRecord) writer.SetArchiveExtension(*plan.archiveRecord);
        bool incomplete = gathered.incomplete;
        const uint64_t packedBytes = WriteMembers(inputs, units, pool, writer, total, o, out, err, &incomplete);
        for (const Entry& e : gathered.entries) {
            writer.AddEntry(EntryRecord(e));
            if (o.quiet) continue;
            out << "  adding " << (e.kind == EntryFolder ? "folder " : e.kind == EntrySymlink ? "link " : "hard link ")
                << e.name << (e.kind == EntryFolder ? "/" : e.kind == EntrySymlink ? " -> " + e.target : " => " + e.target)
                << "\n";
        }
        writer.Finish();
        if (writer.Written() > 0xFFFFFFFFull) throw TooLarge();
        checksum.Store(file);
        file.Commit(plan.stub.empty() ? 0666 : 0777);
        if (!o.quiet) {
            const size_t n = inputs.size();
            out << o.output << ": " << n << " member" << (n == 1 ? "" : "s") << ", " << total << " bytes -> "
                << packedBytes << " bytes of data, " << writer.Written() << " bytes in all\n";
        }
        return incomplete ? ExitDamaged : ExitOk;
    } catch (const std::exception& e) {
        err << "sfxtool: create: " << e.what() << "\n";
        return ExitFailure;
    }
}

}  // namespace sfx
