// What a member costs the compressors beside their peers, in the same run:
//
//   bench_member_cost [--rounds N] [--members N] [--text DIR] [--binary FILE]...
//
// Small members: N members (10,000) of 200 B to 4 KB, cut from the text
// files below DIR (/usr/include) with one in ten cut from the binaries,
// compressed one after another on one thread by method 11 (default level),
// method 10 and zlib's deflate at level 9 with windowBits 13 (a fresh
// deflateInit2 per member, as an archiver does for each file). Large text:
// 2 MB of the same text compressed by method 10 in this process and by
// `compress -b13 -c` (ncompress) run on a file of it, and by method 11 and
// zlib as above. Contenders run in turns, each round all of them once; the
// medians of the rounds count, and each line prints our time over the
// peer's. Last, a digest of every member's compressed bytes, by method, to
// hold a change of the compressors to the same output.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/zlib_peer.h"
#include "encoders/method10_encoder.h"
#include "encoders/method11_encoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The text files below dir, sorted by name, one after another, up to `limit` bytes.
Bytes TextOf(const fs::path& dir, size_t limit) {
    std::vector<fs::path> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path().extension() == ".h")
            names.push_back(it->path());
    std::sort(names.begin(), names.end());
    Bytes text;
    for (const auto& n : names) {
        const Bytes d = ReadFile(n);
        text.insert(text.end(), d.begin(), d.end());
        if (text.size() >= limit) break;
    }
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Pieces of 200 to 4096 bytes, the sizes from a fixed sequence.
struct Cutter {
    uint32_t state = 12345;
    size_t Next() {
        state = state * 1103515245u + 12345u;
        return 200 + (state >> 8) % (4096 - 200 + 1);
    }
};

std::vector<Bytes> Members(const Bytes& text, const std::vector<Bytes>& binaries, size_t count) {
    std::vector<Bytes> out;
    Cutter cut;
    size_t t = 0, b = 0, which = 0;
    while (out.size() < count) {
        const size_t n = cut.Next();
        const bool binary = out.size() % 10 == 9 && !binaries.empty();
        const Bytes& from = binary ? binaries[which % binaries.size()] : text;
        size_t& at = binary ? b : t;
        if (from.size() < n) throw std::runtime_error("source too small");
        if (at + n > from.size()) {
            at = 0;
            if (binary) ++which;
        }
        out.emplace_back(from.begin() + std::ptrdiff_t(at), from.begin() + std::ptrdiff_t(at + n));
        at += n;
    }
    return out;
}

size_t Deflate13(const Bytes& data) {
    z_stream z{};
    if (deflateInit2(&z, ZlibPeerLevel, Z_DEFLATED, 13, ZlibPeerMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    const size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

// Runs args with stdout to `out`; true when it exits with 0.
bool Spawn(const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// FNV-1a over the bytes, on from `h`.
uint64_t Digest(const Bytes& d, uint64_t h) {
    for (uint8_t b : d) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A contender compresses the whole set once and returns the compressed bytes.
using Contender = std::function<size_t()>;

struct Line {
    Line(const char* n, Contender r) : name(n), run(std::move(r)) {}
    const char* name;
    Contender run;
    size_t bytes = 0;
    std::vector<double> seconds;
};

void RunInTurns(std::vector<Line>& lines, int rounds) {
    for (int r = 0; r < rounds; ++r)
        for (Line& l : lines) {
            const auto t0 = std::chrono::steady_clock::now();
            const size_t bytes = l.run();
            l.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            l.bytes = bytes;
        }
}

void Print(const Line& ours, const Line& peer, size_t input) {
    const double a = Median(ours.seconds), b = Median(peer.seconds);
    std::printf("  %-14s %9.1f ms %9zu bytes (%.4f of input)   over %-14s %9.1f ms: time %.2f\n", ours.name, a * 1e3,
                ours.bytes, double(ours.bytes) / double(input), peer.name, b * 1e3, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    size_t count = 10000;
    fs::path textDir = "/usr/include";
    std::vector<fs::path> binaryFiles;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--members" && i + 1 < argc) {
            count = size_t(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--text" && i + 1 < argc) {
            textDir = argv[++i];
        } else if (a == "--binary" && i + 1 < argc) {
            binaryFiles.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--members N] [--text DIR] [--binary FILE]...\n", argv[0]);
            return 2;
        }
    }
    if (binaryFiles.empty())
        for (const char* p : {"/usr/bin/cmake", "/usr/bin/bash", "/usr/bin/ls"})
            if (fs::exists(p)) binaryFiles.emplace_back(p);
    std::vector<Bytes> binaries;
    for (const auto& p : binaryFiles) binaries.push_back(ReadFile(p));
    const Bytes text = TextOf(textDir, size_t(2) << 20);
    if (text.size() < (size_t(2) << 20)) {
        std::fprintf(stderr, "not enough text below %s\n", textDir.c_str());
        return 1;
    }

    const std::vector<Bytes> members = Members(text, binaries, count);
    size_t input = 0;
    for (const Bytes& m : members) input += m.size();
    const auto each = [&](auto compress) {
        return [&members, compress] {
            size_t n = 0;
            for (const Bytes& m : members) n += compress(m);
            return n;
        };
    };
    std::vector<Line> small = {
        {"zlib9/13", each([](const Bytes& m) { return Deflate13(m); })},
        {"method 11", each([](const Bytes& m) { return sfx::CompressMethod11(m.data(), m.size()).size(); })},
        {"method 10", each([](const Bytes& m) { return sfx::CompressMethod10(m.data(), m.size()).size(); })},
    };
    RunInTurns(small, rounds);
    std::printf("%zu members of 200 B to 4 KB, %zu bytes, one thread, median of %d rounds in turns:\n",
                members.size(), input, rounds);
    Print(small[1], small[0], input);
    Print(small[2], small[0], input);

    const fs::path file = fs::temp_directory_path() / ("sfx_member_cost_" + std::to_string(getpid()) + ".txt");
    {
        std::ofstream f(file, std::ios::binary);
        f.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));
    }
    const fs::path packed = file.string() + ".Z";
    std::vector<Line> large = {
        {"compress -b13",
         [&] {
             if (!Spawn({"compress", "-b13", "-c", file.string()}, packed.string()))
                 throw std::runtime_error("compress -b13 failed (is ncompress installed?)");
             return size_t(fs::file_size(packed));
         }},
        {"method 10", [&] { return sfx::CompressMethod10(text.data(), text.size()).size(); }},
        {"zlib9/13", [&] { return Deflate13(text); }},
        {"method 11", [&] { return sfx::CompressMethod11(text.data(), text.size()).size(); }},
    };
    RunInTurns(large, rounds);
    fs::remove(file);
    fs::remove(packed);
    std::printf("large text, %zu bytes from %s, median of %d rounds in turns (compress as a process):\n",
                text.size(), textDir.c_str(), rounds);
    Print(large[1], large[0], text.size());
    Print(large[3], large[2], text.size());

    uint64_t d11 = 0xcbf29ce484222325ull, d10 = d11;
    for (const Bytes& m : members) {
        d11 = Digest(sfx::CompressMethod11(m.data(), m.size()), d11);
        d10 = Digest(sfx::CompressMethod10(m.data(), m.size()), d10);
    }
    d11 = Digest(sfx::CompressMethod11(text.data(), text.size()), d11);
    d10 = Digest(sfx::CompressMethod10(text.data(), text.size()), d10);
    std::printf("digest of the output: method 11 %016llx, method 10 %016llx\n", (unsigned long long)d11,
                (unsigned long long)d10);
    return 0;
}
