#include "tools/tool_create.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

#include "archive/crc16.h"
#include "archive/dos_names.h"
#include "archive/sfx_writer.h"
#include "archive/dual_image.h"
#include "archive/stub_fields.h"
#include "tools/exit_status.h"
#include "encoders/compress_progress.h"
#include "tools/comment_text.h"
#include "tools/file_io.h"
#include "tools/output_check.h"
#include "tools/stub_images.h"
#include "tools/member_expander.h"
#include "tools/method_choice.h"
#include "tools/progress.h"

#if SFX_HAVE_ENCODE10
#include "encoders/method10_encoder.h"
#endif
#if SFX_HAVE_ENCODE11
#include "encoders/method11_encoder.h"
#endif

namespace fs = std::filesystem;

namespace sfx {

namespace {

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TooLarge : Refusal {
    TooLarge() : Refusal("the file would exceed 4 GiB, beyond the stub's 32-bit file positions") {}
};

struct Input {
    std::string hostPath;   // as found: the argument, or the argument joined with the relative path
    std::string relHost;    // the part below the top directory (the file name for a file argument)
    std::string shown;      // what the mapping shows: relHost for a tree, the argument for a file
    std::string key;        // hostPath in normal form, for the member-comments file
    std::string dosDir;     // "" or "SUB\DIR\"
    std::string dosName;
    uint64_t size = 0;
};

std::string KeyOf(const std::string& path) { return fs::path(path).lexically_normal().generic_string(); }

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

private:
    std::map<std::string, std::string> dirs_;
    std::map<std::string, DosNameSpace> spaces_;
};

void CheckSize(const std::string& path, uint64_t size) {
    if (size > MaxExpandedSize)
        throw Refusal(path + ": " + std::to_string(size) +
                      " bytes, above the largest member size of 30,081,023 bytes");
}

// The output file, when it already exists, is never taken in (an earlier
// run's file inside the tree being archived). It is looked up once; each
// input is then told from it by the stat that also gives the input's size.
struct OutputFile {
    explicit OutputFile(const std::string& path) {
        struct stat st {};
        exists = ::stat(path.c_str(), &st) == 0;
        dev = st.st_dev;
        ino = st.st_ino;
    }
    // The size of the regular file at path; true when it is the output.
    bool Is(const std::string& path, uint64_t& size) const {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) throw std::runtime_error(SystemError(path));
        size = static_cast<uint64_t>(st.st_size);
        return exists && st.st_dev == dev && st.st_ino == ino;
    }
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
};

void Walk(const fs::path& top, const fs::path& rel, const std::string& dosDir, Mapper& map,
          std::vector<Input>& inputs, std::ostream& err, const CreateOptions& o, const OutputFile& output) {
    const bool quiet = o.quiet;
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(top / rel)) entries.push_back(e);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        const fs::path relPath = rel / name;
        const fs::path host = top / relPath;
        if (e.is_symlink() && e.is_directory()) {
            if (!quiet) err << "sfxtool: " << host.string() << ": symbolic link to a directory, not followed\n";
        } else if (e.is_directory()) {
            const std::string sub = map.Dir(relPath.generic_string(), dosDir, name);
            Walk(top, relPath, sub, map, inputs, err, o, output);
        } else if (e.is_regular_file()) {
            Input in;
            if (output.Is(host.string(), in.size)) continue;
            in.hostPath = host.string();
            in.relHost = relPath.generic_string();
            in.shown = in.relHost;
            in.key = KeyOf(in.hostPath);
            in.dosDir = dosDir;
            in.dosName = map.File(dosDir, name);
            inputs.push_back(in);
        } else if (!quiet) {
            err << "sfxtool: " << host.string() << ": not a regular file, left out\n";
        }
    }
}

std::vector<Input> Gather(const CreateOptions& o, std::ostream& err) {
    std::vector<Input> inputs;
    Mapper map;
    const OutputFile output(o.output);
    for (const auto& arg : o.inputs) {
        std::error_code ec;
        const auto st = fs::status(arg, ec);
        if (ec || !fs::exists(st)) throw Refusal(arg + ": no such file or directory");
        if (fs::is_directory(st)) {
            if (!o.recurse) throw Refusal(arg + ": is a directory (use -r to take in its files)");
            Walk(fs::path(arg), fs::path(), "", map, inputs, err, o, output);
        } else if (fs::is_regular_file(st)) {
            Input in;
            if (output.Is(arg, in.size)) throw Refusal(arg + ": is the output file itself");
            in.hostPath = arg;
            in.relHost = fs::path(arg).filename().string();
            in.shown = arg;
            in.key = KeyOf(arg);
            in.dosName = map.File("", fs::path(arg).filename().string());
            inputs.push_back(in);
        } else {
            throw Refusal(arg + ": not a regular file");
        }
    }
    return inputs;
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

Bytes LoadStub(const CreateOptions& o, std::vector<size_t>* fieldTags) {
    if (o.stub == "none") return {};
    if (o.stub == "dos+windows") {
        // The 32-bit Windows stub: it runs on every Windows that can run a
        // file made for DOS as well.
        CreateOptions dos = o, windows = o;
        dos.stub = "dos";
        windows.stub = "windows-x86";
        try {
            DualImage dual = CombineDosAndWindows(LoadStub(dos, nullptr), LoadStub(windows, nullptr));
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
    };
    for (const auto& [word, file] : built) {
        if (named != word) continue;
        path = StubImagePath(file);
        if (named == NativeStub && !fs::exists(path)) path = StubImagePath("sfxstub");
        if (!fs::exists(path))
            throw Refusal("no stub image at " + path + " (the " + named + " stub " + file + " is not built" +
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
    const std::string tag = [] {
        std::string t = "<SFXSTUB";
        return t + "-FIELDS>";
    }();
    const auto first = std::search(stub.begin(), stub.end(), tag.begin(), tag.end());
    if (first == stub.end()) throw Refusal(path + ": not a stub image (no field tag in it)");
    const size_t p = static_cast<size_t>(first - stub.begin()) + StubTagSize;
    if (p + 4 + 13 <= stub.size()) {
        const uint32_t start = stub[p] | stub[p + 1] << 8 | stub[p + 2] << 16 | uint32_t(stub[p + 3]) << 24;
        if (start != 0) {
            if (start < p + 4 + 13 || start > stub.size())
                throw Refusal(path + ": its stub fields point outside the file");
            stub.resize(start);
        }
    }
    try {
        if (!FindStubFields(stub)) throw Refusal(path + ": not a stub image (no field tag in it)");
    } catch (const WriterError& e) {
        throw Refusal(path + ": " + e.what());
    }
    return stub;
}

void DosDateTime(const std::string& path, uint16_t& date, uint16_t& time) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error(SystemError(path));
    std::tm tm{};
    const std::time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        date = PackDosDate(1980, 1, 1);
        time = 0;
    } else if (year > 2107) {
        date = PackDosDate(2107, 12, 31);
        time = PackDosTime(23, 59, 58);
    } else {
        date = PackDosDate(year, tm.tm_mon + 1, tm.tm_mday);
        time = PackDosTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
    }
}

Bytes Compress(int method, const uint8_t* data, size_t size, bool bestLevel, unsigned threads = 1) {
#if SFX_HAVE_ENCODE10
    if (method == MethodDictionary) return CompressMethod10(data, size);
#endif
#if SFX_HAVE_ENCODE11
    if (method == MethodWindow)
        return CompressMethod11(data, size, bestLevel ? Method11Level::Best : Method11Level::Default, threads);
#endif
    (void)threads;
    (void)data;
    (void)size;
    (void)bestLevel;
    throw std::logic_error("compressor " + std::to_string(method) + " not built");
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

struct Packed {
    MemberSpec member;
    std::string warning;
    std::string error;
};

// Reads one input and packs it with the best of the methods that round-trip
// (with -m auto, of those that the look at the member finds worth running).
Packed Pack(const Input& in, const std::vector<int>& allowed, bool choose, const std::string* comment,
            bool bestLevel, unsigned threads) {
    Packed p;
    try {
        Bytes data = ReadWholeFile(in.hostPath, MaxExpandedSize);
        CheckSize(in.hostPath, data.size());
        const std::vector<int> methods =
            choose ? MethodsWorthTrying(data.data(), data.size(), allowed,
                                        [](int method, const uint8_t* d, size_t n) {
                                            return Compress(method, d, n, false).size();
                                        })
                   : allowed;
        MemberSpec& m = p.member;
        m.name = in.dosName;
        m.storedPath = in.dosDir;
        DosDateTime(in.hostPath, m.fileDate, m.fileTime);
        m.expandedSize = static_cast<uint32_t>(data.size());
        m.crc = 0;
        for (size_t at = 0; at < data.size(); at += 0x8000) {
            const size_t n = std::min<size_t>(0x8000, data.size() - at);
            m.crc = Crc16Update(m.crc, static_cast<uint16_t>(n), data.data() + at);
        }
        if (comment) m.comment = *comment;
        m.method = MethodStored;
        for (int method : methods) {
            if (data.empty()) break;
            Bytes packed = Compress(method, data.data(), data.size(), bestLevel, threads);
            const size_t best = m.method == MethodStored ? data.size() : m.data.size();
            if (packed.size() >= best) continue;
            if (!RoundTrips(method, packed, data)) {
                p.warning += (p.warning.empty() ? "" : "; ") + in.hostPath + ": " + MethodLabel(method) +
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

}  // namespace

bool HaveMethod(int method) {
    if (method == MethodStored) return true;
#if SFX_HAVE_ENCODE10
    if (method == MethodDictionary) return true;
#endif
#if SFX_HAVE_ENCODE11
    if (method == MethodWindow) return true;
#endif
    return false;
}

int RunCreate(const CreateOptions& o, std::ostream& out, std::ostream& err) {
    // The output first: before a member is read, a wrong argument order or a
    // missing folder is said, and nothing is lost.
    if (const std::string why = OutputRefusal(o.output, o.force); !why.empty()) {
        err << "sfxtool: create: " << o.output << ": " << why << "\n";
        return ExitFailure;
    }
    try {
        // Methods to try for each member (stored is the fall-back of all);
        // with --best, auto tries every one and keeps the smallest.
        std::vector<int> methods;
        if (o.method == "auto") {
            for (int m : {int(MethodDictionary), int(MethodWindow)})
                if (HaveMethod(m)) methods.push_back(m);
        } else if (o.method == "2" || o.method == "10" || o.method == "11") {
            const int m = std::stoi(o.method);
            if (!HaveMethod(m)) throw Refusal("method " + o.method + ": this sfxtool has no compressor for it");
            if (m != MethodStored) methods.push_back(m);
        } else {
            throw Refusal("-m " + o.method + ": expected auto, 2, 10 or 11");
        }

        // Everything the stub would take for damage is refused here, before
        // a single member is read or a byte written.
        ArchiveSpec plan;
        if (o.comment) {
            try {
                plan.comment = CommentFromText(*o.comment, o.rawComment);
            } catch (const std::runtime_error& e) {
                throw Refusal(std::string("-c: ") + e.what());
            }
        }
        if (o.commentFile) plan.comment = CommentFromFile(ReadText(*o.commentFile), o.rawComment);
        if (plan.comment) CheckNoNul(*plan.comment, "the archive comment");
        std::map<std::string, std::string> memberComments;
        if (o.memberComments) memberComments = ReadMemberComments(*o.memberComments, o.rawComment);

        const std::vector<Input> inputs = Gather(o, err);
        if (inputs.size() > LastRecordFileNumber)
            throw Refusal(std::to_string(inputs.size()) +
                          " members: records can reach at most 65,534 members");
        std::set<std::string> used;
        uint64_t total = 0;
        for (const auto& in : inputs) {
            CheckSize(in.hostPath, in.size);
            if (in.dosDir.size() > StoredPathMax)
                throw Refusal(in.hostPath + ": stored path " + in.dosDir + " is longer than 79 bytes");
            auto c = memberComments.find(in.key);
            if (c != memberComments.end()) {
                CheckNoNul(c->second, "the comment for " + in.hostPath);
                used.insert(in.key);
            }
            total += in.size;
        }
        for (const auto& [key, text] : memberComments)
            if (!used.count(key)) throw Refusal("member comment for " + key + ": no such member");

        plan.stub = LoadStub(o, &plan.fieldTags);
        if (!plan.stub.empty()) {
            if (o.ownName) {
                std::string name = *o.ownName;
                for (auto& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (!IsDosName(name)) throw Refusal("--name " + *o.ownName + ": not an 8.3 name");
                plan.ownFileName = name;
            } else {
                plan.ownFileName = ToDosName(fs::path(o.output).filename().string());
            }
        }

        // -j workers pack the members, each on its own, taking them in input
        // order; this thread draws the bar and writes each member as soon as
        // it and all before it are packed, so the bytes do not depend on the
        // timing. Members read or packed but not yet written hold at most
        // heldInputLimit bytes of input between them (one member alone may
        // hold more).
        // With --best every method is tried on every member: size before time.
        const bool choose = o.method == "auto" && !o.best;
        const size_t n = inputs.size();
        std::vector<Packed> packed(n);
        std::vector<uint64_t> held(n, 0);
        std::vector<char> ready(n, 0);
        std::mutex mu;
        std::condition_variable wakeWorkers, wakeWriter;
        size_t next = 0;
        uint64_t inFlight = 0;
        bool stop = false;
        std::atomic<uint64_t> done{0};
        unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
        // Threads that find no member of their own share a large one's parts:
        // a member above the limit on held input is packed alone, by all.
        const unsigned allThreads = jobs;
        const unsigned partThreads = std::max<unsigned>(1, jobs / std::max<size_t>(1, std::min<size_t>(jobs, n)));
        jobs = static_cast<unsigned>(std::min<size_t>(jobs, n));
        // Each worker's member in the making, and how far its compressor has
        // come through it: the bar moves within a large member too.
        struct Underway {
            std::atomic<uint64_t> size{0};
            std::atomic<uint32_t> share{0};
        };
        std::vector<Underway> underway(std::max(jobs, 1u));
        auto progress = [&] {
            uint64_t sum = done.load();
            for (const Underway& u : underway)
                sum += u.size.load() * u.share.load() / CompressProgressWhole;
            return sum;
        };
        auto worker = [&](unsigned slot) {
            CompressProgress = &underway[slot].share;
            for (;;) {
                size_t i;
                {
                    std::unique_lock<std::mutex> lock(mu);
                    wakeWorkers.wait(lock, [&] {
                        return stop || next >= n || inFlight == 0 || inFlight + inputs[next].size <= o.heldInputLimit;
                    });
                    if (stop || next >= n) return;
                    i = next++;
                    held[i] = inputs[i].size;
                    inFlight += held[i];
                }
                auto c = memberComments.find(inputs[i].key);
                underway[slot].share = 0;
                underway[slot].size = inputs[i].size;
                Packed p = Pack(inputs[i], methods, choose, c == memberComments.end() ? nullptr : &c->second, o.best,
                                inputs[i].size > o.heldInputLimit ? allThreads : partThreads);
                underway[slot].size = 0;
                done += inputs[i].size;
                {
                    std::lock_guard<std::mutex> lock(mu);
                    // What stays held until written is the data as stored.
                    const uint64_t keep = std::min<uint64_t>(held[i], p.member.data.size());
                    inFlight -= held[i] - keep;
                    held[i] = keep;
                    packed[i] = std::move(p);
                    ready[i] = 1;
                }
                wakeWriter.notify_one();
                wakeWorkers.notify_all();
            }
        };
        std::vector<std::thread> pool;
        // Whatever ends the run, the workers are stopped and joined first.
        struct Joiner {
            std::vector<std::thread>& pool;
            std::mutex& mu;
            bool& stop;
            std::condition_variable& wake;
            ~Joiner() {
                {
                    std::lock_guard<std::mutex> lock(mu);
                    stop = true;
                }
                wake.notify_all();
                for (auto& t : pool) t.join();
            }
        } joiner{pool, mu, stop, wakeWorkers};
        for (unsigned j = 0; j < jobs; ++j) pool.emplace_back(worker, j);

        AtomicFile file(o.output);
        SfxWriter writer([&](const uint8_t* data, size_t size) { file.Write(data, size); }, plan.stub,
                         plan.ownFileName, plan.comment, plan.fieldTags);
        uint64_t packedBytes = 0;
        {
            Progress bar("create", total, o.quiet);
            for (size_t i = 0; i < n; ++i) {
                Packed p;
                {
                    std::unique_lock<std::mutex> lock(mu);
                    while (!ready[i]) {
                        wakeWriter.wait_for(lock, std::chrono::milliseconds(100));
                        lock.unlock();
                        bar.Update(progress());
                        lock.lock();
                    }
                    p = std::move(packed[i]);
                }
                const Input& in = inputs[i];
                if (!p.error.empty()) throw std::runtime_error(p.error);
                if (!p.warning.empty()) err << "sfxtool: " << p.warning << "\n";
                MemberSpec& m = p.member;
                if (!o.quiet) {
                    bar.Finish();
                    const std::string stored = in.dosDir + in.dosName;
                    std::string plain = in.relHost;
                    for (auto& ch : plain) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    out << "  adding " << stored;
                    if (plain != stored) out << "  <- " << in.shown;
                    out << "  (" << MethodLabel(m.method) << ", " << m.expandedSize << " -> " << m.data.size() << ")\n";
                }
                // The end marker and the records still follow.
                if (writer.Written() + sizeof(MemberHeader) + m.data.size() + 2 > 0xFFFFFFFFull) throw TooLarge();
                try {
                    writer.AddMember(m);
                } catch (const WriterError& e) {
                    throw Refusal(e.what());
                }
                packedBytes += m.data.size();
                m.data = Bytes();
                {
                    std::lock_guard<std::mutex> lock(mu);
                    inFlight -= held[i];
                }
                wakeWorkers.notify_all();
            }
        }
        writer.Finish();
        if (writer.Written() > 0xFFFFFFFFull) throw TooLarge();
        file.Commit(plan.stub.empty() ? 0666 : 0777);
        if (!o.quiet) {
            out << o.output << ": " << n << " member" << (n == 1 ? "" : "s") << ", " << total << " bytes -> "
                << packedBytes << " bytes of data, " << writer.Written() << " bytes in all\n";
        }
        return ExitOk;
    } catch (const std::exception& e) {
        err << "sfxtool: create: " << e.what() << "\n";
        return ExitFailure;
    }
}

}  // namespace sfx
