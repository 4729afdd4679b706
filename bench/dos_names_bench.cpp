// 8.3 naming of one directory whose files share a prefix
// (document_000001.txt ...), against the same number of names that do not
// collide at all (d0000001.txt ...), in turns, medians of five runs. The ratio
// staying flat from 1,000 to 100,000 files shows the naming linear.
//   bench_dos_names [LARGEST]   (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/dos_names.h"

namespace {

std::vector<std::string> Names(const char* pattern, unsigned count) {
    std::vector<std::string> names;
    char buf[64];
    for (unsigned i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, pattern, i);
        names.push_back(buf);
    }
    return names;
}

double Seconds(const std::vector<std::string>& names) {
    const auto t0 = std::chrono::steady_clock::now();
    sfx::DosNameSpace space;
    size_t sum = 0;
    for (const auto& n : names) sum += space.Claim(n).size();
    const auto t1 = std::chrono::steady_clock::now();
    if (sum == 0) std::abort();
    return std::chrono::duration<double>(t1 - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned largest = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 100000;
    std::printf("%9s %14s %14s %7s\n", "files", "one prefix s", "distinct s", "ratio");
    for (unsigned count = 1000; count <= largest; count *= 10) {
        const auto shared = Names("document_%06u.txt", count);
        const auto distinct = Names("d%07u.txt", count);
        std::vector<double> a, b;
        for (int run = 0; run < 5; ++run) {
            a.push_back(Seconds(shared));
            b.push_back(Seconds(distinct));
        }
        const double sa = Median(a), sb = Median(b);
        std::printf("%9u %14.4f %14.4f %7.2f\n", count, sa, sb, sa / sb);
    }
}
