// One large member through the method-11 compressor, parsed in parts on 1
// to N threads, against the same member parsed in one piece on one thread
// (as before parts), in the same run:
//
//   bench_method11_parts [--rounds R] [--threads 1,2,4,...] FILE...
//
// Per file: the size in parts against the size in one piece (what the parts
// give up), and per thread count the median time of R rounds (contenders in
// turns) with the speed-up over parts on one thread and over one piece.
// Every thread count must give the same bytes, and they must expand to the
// file through the stub's decoder; the bench fails otherwise.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encoders/method11_encoder.h"
#include "tools/member_expander.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool Expands(const Bytes& packed, const Bytes& original) {
    size_t at = 0;
    bool same = true;
    const auto e = sfx::ExpandMemberData(11, packed.data(), uint32_t(packed.size()), [&](const uint8_t* p, size_t n) {
        if (at + n > original.size() || !std::equal(p, p + n, original.begin() + std::ptrdiff_t(at))) same = false;
        at += n;
        return same;
    }, {}, original.size());
    return e.complete && same && at == original.size();
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    std::vector<unsigned> threads;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--threads" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            for (std::string t; std::getline(list, t, ',');) threads.push_back(unsigned(std::stoul(t)));
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: bench_method11_parts [--rounds R] [--threads 1,2,4] FILE...\n");
        return 2;
    }
    if (threads.empty()) {
        const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 1; t < cpus; t *= 2) threads.push_back(t);
        threads.push_back(cpus);
    }
    if (threads.front() != 1) threads.insert(threads.begin(), 1);
    bool ok = true;
    for (const std::string& name : files) {
        const Bytes data = ReadFile(name);
        const Bytes whole = sfx::CompressMethod11Parts(data.data(), data.size(), 1, data.size());
        const Bytes parts = sfx::CompressMethod11(data.data(), data.size(), sfx::Method11Level::Default, 1);
        if (!Expands(parts, data) || !Expands(whole, data)) {
            std::printf("%s: FAILED: does not expand to the file\n", name.c_str());
            ok = false;
            continue;
        }
        std::printf("%s: %zu bytes; in one piece %zu, in parts %zu (%+.3f%%)\n", name.c_str(), data.size(),
                    whole.size(), parts.size(), 100.0 * (double(parts.size()) / double(whole.size()) - 1));
        // Contenders: one piece, then parts on each thread count; in turns.
        std::vector<std::function<Bytes()>> runs;
        runs.push_back([&] { return sfx::CompressMethod11Parts(data.data(), data.size(), 1, data.size()); });
        for (unsigned t : threads)
            runs.push_back([&, t] { return sfx::CompressMethod11(data.data(), data.size(), sfx::Method11Level::Default, t); });
        std::vector<std::vector<double>> times(runs.size());
        for (int r = 0; r < rounds; ++r)
            for (size_t k = 0; k < runs.size(); ++k) {
                const auto t0 = std::chrono::steady_clock::now();
                const Bytes out = runs[k]();
                times[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
                if (out != (k == 0 ? whole : parts)) {
                    std::printf("  FAILED: contender %zu gave other bytes\n", k);
                    ok = false;
                }
            }
        const double one = Median(times[0]), p1 = Median(times[1]);
        std::printf("  %-14s %8.3f s  %7.1f MB/s\n", "one piece -j1", one, double(data.size()) / one / 1e6);
        for (size_t k = 0; k < threads.size(); ++k) {
            const double m = Median(times[k + 1]);
            std::printf("  parts -j%-5u  %8.3f s  %7.1f MB/s   speed-up over parts -j1 %5.2f, over one piece %5.2f\n",
                        threads[k], m, double(data.size()) / m / 1e6, p1 / m, one / m);
        }
    }
    return ok ? 0 : 1;
}
