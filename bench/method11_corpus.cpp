// Method-11 sizes and times against zlib over corpora of separate files,
// each file compressed on its own by every contender, in the same run:
//
//   bench_method11_corpus [--rounds N] [--no-best] [--auto] NAME=PATH...
//
// PATH is a file or a directory (all regular files below it). Per corpus:
// the totals of zlib level 9 with windowBits 13 (the zlib format, as
// `compress2` writes it but with the 8 KB window), of method 11 at the
// default and at the best level, their ratios to zlib, the same for the
// files under 1 KB and by file size, the times of the whole corpus against
// zlib's (contenders in turns, the median of N rounds), and the smallest
// tables that method-11 members of the files could send, against zlib.
// With --auto, how often each of stored, method 10 and best method 11 is
// the smallest, as `sfxtool create --best -m auto` keeps it.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<Bytes> Load(const std::string& path) {
    std::vector<std::string> names;
    if (std::filesystem::is_directory(path)) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(path))
            if (e.is_regular_file() && !e.is_symlink()) names.push_back(e.path().string());
    } else {
        names.push_back(path);
    }
    std::sort(names.begin(), names.end());
    std::vector<Bytes> files;
    for (const auto& n : names) {
        Bytes d = ReadFile(n);
        if (!d.empty()) files.push_back(std::move(d));
    }
    return files;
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

using Contender = std::function<size_t(const Bytes&)>;

struct Run {
    std::vector<size_t> sizes;   // per file
    std::vector<double> seconds; // per round
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    bool best = true, autoWins = false;
    std::vector<std::pair<std::string, std::string>> corpora;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-best") {
            best = false;
        } else if (a == "--auto") {
            autoWins = true;
        } else if (a.find('=') != std::string::npos) {
            corpora.emplace_back(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--no-best] [--auto] NAME=PATH...\n", argv[0]);
            return 2;
        }
    }
    std::vector<std::pair<const char*, Contender>> contenders = {
        {"zlib9/13", Deflate13},
        {"m11", [](const Bytes& d) { return sfx::CompressMethod11(d.data(), d.size()).size(); }},
    };
    if (best)
        contenders.push_back({"m11best", [](const Bytes& d) {
                                  return sfx::CompressMethod11(d.data(), d.size(), sfx::Method11Level::Best).size();
                              }});
    std::printf("%-12s %6s %10s %10s", "corpus", "files", "bytes", "zlib9/13");
    for (size_t c = 1; c < contenders.size(); ++c)
        std::printf(" %10s %7s %7s %8s", contenders[c].first, "size", "<1KB", "time");
    std::printf("\n");
    for (const auto& [name, path] : corpora) {
        const std::vector<Bytes> files = Load(path);
        std::vector<Run> runs(contenders.size());
        for (int r = 0; r < rounds; ++r)
            for (size_t c = 0; c < contenders.size(); ++c) {
                std::vector<size_t> sizes;
                const auto start = std::chrono::steady_clock::now();
                for (const Bytes& f : files) sizes.push_back(contenders[c].second(f));
                runs[c].seconds.push_back(
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                if (r == 0) runs[c].sizes = sizes;
            }
        uint64_t bytes = 0;
        for (const Bytes& f : files) bytes += f.size();
        auto total = [&](size_t c, bool small) {
            uint64_t t = 0;
            for (size_t k = 0; k < files.size(); ++k)
                if (!small || files[k].size() < 1024) t += runs[c].sizes[k];
            return double(t);
        };
        std::printf("%-12s %6zu %10llu %10.0f", name.c_str(), files.size(), (unsigned long long)bytes, total(0, false));
        for (size_t c = 1; c < contenders.size(); ++c) {
            const double small0 = total(0, true);
            std::printf(" %10.0f %7.4f %7.4f %8.2f", total(c, false), total(c, false) / total(0, false),
                        small0 ? total(c, true) / small0 : 0.0, Median(runs[c].seconds) / Median(runs[0].seconds));
        }
        std::printf("   zlib %.3fs\n", Median(runs[0].seconds));
        // The same sizes by file size: where the table of each member stops
        // mattering.
        const size_t edges[] = {0, 1024, 8192, 65536, SIZE_MAX};
        std::printf("%-12s by size:", "");
        for (size_t b = 0; b + 1 < std::size(edges); ++b) {
            uint64_t z = 0, n = 0;
            std::vector<uint64_t> ours(contenders.size());
            for (size_t k = 0; k < files.size(); ++k)
                if (files[k].size() >= edges[b] && files[k].size() < edges[b + 1]) {
                    ++n;
                    z += runs[0].sizes[k];
                    for (size_t c = 1; c < contenders.size(); ++c) ours[c] += runs[c].sizes[k];
                }
            if (!n) continue;
            std::printf("  [%zuK..%s) %llu files", edges[b] / 1024,
                        edges[b + 1] == SIZE_MAX ? "" : (std::to_string(edges[b + 1] / 1024) + "K").c_str(),
                        (unsigned long long)n);
            for (size_t c = 1; c < contenders.size(); ++c)
                std::printf(" %s %.4f", contenders[c].first, double(ours[c]) / double(z));
        }
        std::printf("\n");
        // What no method-11 member can do without: a leaf for each byte
        // value in the file and the end symbol, two entries of at least 9
        // bits for each (the end symbol is 256), and the 3 bytes in front.
        uint64_t floorAll = 0, floorSmall = 0;
        for (const Bytes& f : files) {
            bool seen[256] = {};
            unsigned distinct = 0;
            for (uint8_t b : f) distinct += !seen[b], seen[b] = true;
            const uint64_t table = 3 + (2 * uint64_t(distinct) * 9 + 7) / 8;
            floorAll += table;
            if (f.size() < 1024) floorSmall += table;
        }
        std::printf("%-12s table floor: %.4f of zlib9/13, %.4f under 1 KB\n", "", double(floorAll) / total(0, false),
                    total(0, true) ? double(floorSmall) / total(0, true) : 0.0);
        if (autoWins) {
            // Ties go to the method tried first, as in sfxtool: stored, 10, 11.
            size_t wins[3] = {0, 0, 0};
            uint64_t kept = 0;
            const size_t m11 = best ? 2 : 1;
            for (size_t k = 0; k < files.size(); ++k) {
                const size_t s10 = sfx::CompressMethod10(files[k].data(), files[k].size()).size();
                const size_t sizes[3] = {files[k].size(), s10, runs[m11].sizes[k]};
                const size_t w = size_t(std::min_element(sizes, sizes + 3) - sizes);
                ++wins[w];
                kept += sizes[w];
            }
            std::printf("%-12s auto%s: stored %zu, method 10 %zu, method 11 %zu; kept %llu bytes, %.4f of zlib9/13\n",
                        name.c_str(), best ? " --best" : "", wins[0], wins[1], wins[2], (unsigned long long)kept,
                        double(kept) / total(0, false));
        }
        std::fflush(stdout);
    }
    return 0;
}
