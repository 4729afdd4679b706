// Method 10 against compress -b 13 (ncompress), measured in the same run:
// compressed size on a text and a binary file, and the whole process
// `sfxtool test` on a one-member file against ncompress's own decoder
// (`compress -d -c > /dev/null`, which is what its `uncompress` runs) on the
// same data. Not `uncompress` by name: once gzip is installed that is gzip's
// shell script, which starts a shell and decodes with gzip, markedly slower.
// Each process is run several times, the two in turns; the median of each
// counts. The same for making the file: sfxtool create -m 10 against
// compress -b 13 -c.
// Run: build/bench/bench_method10_peer [text-file [binary-file]]
//      build/bench/bench_method10_peer --sizes FILE...
// The second form prints the size against compress -b 13 of each file as a
// member of its own, and the smallest file size from which every file at or
// above it stays within 0.85 of compress's size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/method10_data.h"
#include "encoders/method10_encoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs argv with stdout to `out` (a path) and stderr to /dev/null; returns
// the exit status, or -1.
int Run(const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One timed run of args, in seconds, or -1 when it failed.
double TimedRun(const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    if (Run(args, "/dev/null") != 0) return -1;
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    return dt.count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The medians of `runs` runs of each of the two commands, taken in turns, so
// that both see the same load on a shared machine.
bool MedianRuns(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs, double& medianA,
                double& medianB) {
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        ta.push_back(TimedRun(a));
        tb.push_back(TimedRun(b));
        if (ta.back() < 0 || tb.back() < 0) return false;
    }
    medianA = Median(ta);
    medianB = Median(tb);
    return true;
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

bool Compare(const char* kind, const m10bench::Input& in, const fs::path& dir, const std::string& sfxtool) {
    const fs::path plain = dir / (std::string(kind) + ".dat");
    const fs::path z = dir / (std::string(kind) + ".dat.Z");
    const fs::path sfx = dir / (std::string(kind) + ".sfx");
    WriteFile(plain, in.data);
    if (Run({"compress", "-b", "13", "-c", plain.string()}, z.string()) > 1) {
        std::printf("%s: compress failed (is ncompress installed?)\n", kind);
        return false;
    }
    if (Run({sfxtool, "create", "-q", "-f", "-m", "10", sfx.string(), plain.string()}, "/dev/null") != 0) {
        std::printf("%s: sfxtool create failed\n", kind);
        return false;
    }
    const size_t ours = sfx::CompressMethod10(in.data.data(), in.data.size()).size();
    const size_t theirs = fs::file_size(z);
    const double mb = double(in.data.size()) / 1e6;
    const int runs = in.data.size() > 20000000 ? 5 : 31;
    double tOurs, tTheirs, tMake, tCompress;
    if (!MedianRuns({sfxtool, "test", sfx.string()}, {"compress", "-d", "-c", z.string()}, runs, tOurs, tTheirs) ||
        !MedianRuns({sfxtool, "create", "-q", "-f", "-m", "10", sfx.string(), plain.string()},
                    {"compress", "-b", "13", "-c", plain.string()}, runs > 5 ? 11 : 3, tMake, tCompress)) {
        std::printf("%s: a timed run failed\n", kind);
        return false;
    }
    std::printf("%-6s %s, %zu bytes\n", kind, in.name.c_str(), in.data.size());
    std::printf("  size   method 10 %zu, compress -b 13 %zu: %.3f of its size\n", ours, theirs,
                double(ours) / double(theirs));
    std::printf("  speed  sfxtool test %.1f MB/s (%.2f ms), compress -d -c %.1f MB/s (%.2f ms): %.2f times its speed\n",
                mb / tOurs, tOurs * 1e3, mb / tTheirs, tTheirs * 1e3, tTheirs / tOurs);
    std::printf("  create sfxtool create -m 10 %.1f MB/s (%.2f ms), compress -b 13 %.1f MB/s (%.2f ms): %.2f times its time\n",
                mb / tMake, tMake * 1e3, mb / tCompress, tCompress * 1e3, tMake / tCompress);
    return true;
}

}  // namespace

// Sizes only, over many files: the ratio of each and the smallest size from
// which the ratio holds at 0.85 or below for every file as large or larger.
int CompareSizes(int count, char** files) {
    constexpr double Bound = 0.85;
    const fs::path dir = fs::temp_directory_path() / ("sfx_m10_sizes_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Row {
        size_t size;
        double ratio;
        std::string name;
    };
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        std::ifstream f(files[i], std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const fs::path z = dir / "file.Z";
        if (data.empty() || Run({"compress", "-b", "13", "-c", files[i]}, z.string()) > 1) {
            std::printf("%s: not read or not compressed\n", files[i]);
            continue;
        }
        const size_t ours = sfx::CompressMethod10(data.data(), data.size()).size();
        const size_t theirs = fs::file_size(z);
        rows.push_back({data.size(), double(ours) / double(theirs), files[i]});
        std::printf("%9zu bytes  method 10 %8zu  compress -b 13 %8zu  %.3f  %s\n", data.size(), ours, theirs,
                    rows.back().ratio, files[i]);
    }
    fs::remove_all(dir);
    if (rows.empty()) return 1;
    size_t above = 0;  // the largest size whose ratio is above the bound
    double sum = 0;
    for (const Row& r : rows) {
        sum += r.ratio;
        if (r.ratio > Bound) above = std::max(above, r.size);
    }
    std::printf("%zu files, mean %.4f; ", rows.size(), sum / double(rows.size()));
    if (above == 0)
        std::printf("every one within %.2f\n", Bound);
    else
        std::printf("within %.2f from %zu bytes on (the largest file above it has %zu)\n", Bound, above + 1, above);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--sizes") return CompareSizes(argc - 2, argv + 2);
    if (argc > 1) setenv("SFX_BENCH_TEXT", argv[1], 1);
    if (argc > 2) setenv("SFX_BENCH_BINARY", argv[2], 1);
    const std::string sfxtool = std::string(SFX_BINARY_DIR) + "/sfxtool";
    if (!fs::exists(sfxtool)) {
        std::printf("sfxtool not built at %s\n", sfxtool.c_str());
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("sfx_m10_peer_" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool ok = Compare("text", m10bench::TextInput(), dir, sfxtool);
    ok = Compare("binary", m10bench::BinaryInput(), dir, sfxtool) && ok;
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
