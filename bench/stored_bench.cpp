// Extraction speed of a stored member against cp, measured in the same run:
// a 30 MB member is extracted by build/sfxstub into a fresh folder and the
// same 30 MB file is copied with cp, each several times; the medians and
// their ratio are printed (with dd of 65,024-byte blocks as a second peer
// that, like the stub, copies through user space). A second figure: the time the stub takes to scan
// over a 10 MB damaged stretch (one byte per DOS read) to the next header.
//
// Given the path of another stub (one built from an earlier commit), each
// figure is measured with both stubs in turns, and method-11 and method-10
// members (made by build/sfxtool) are timed too.
//
//   build/bench/bench_stored [rounds [OTHER_STUB]]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "archive/sfx_writer.h"
#include "tests/support/stored_member.h"

namespace fs = std::filesystem;

namespace {

// Times one run; any exit status but 0 (or expected) ends the benchmark.
double RunSeconds(const std::vector<std::string>& argv, const std::string& cwd, int expected = 0) {
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "r", stdin)) _exit(126);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
        std::fprintf(stderr, "%s failed\n", argv[0].c_str());
        exit(1);
    }
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void WriteBytes(const std::string& path, const sfx::Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

sfx::MemberPlan StoredMember(const std::string& name, const sfx::Bytes& data) {
    sfx::MemberPlan m = sfxtest::StoredMember(name, data);
    m.fileDate = sfx::PackDosDate(2024, 1, 2);
    m.fileTime = sfx::PackDosTime(3, 4, 6);
    return m;
}

// The same members extracted by this stub and by other, in turns: a
// stored one (data) and method-11 and method-10 members of text.
void CompareStubs(const std::string& other, const std::string& ours, const std::string& root,
                  const sfx::Bytes& data, int rounds) {
    const std::string tool = std::string(SFX_BINARY_DIR) + "/sfxtool";
    std::string text;
    std::mt19937 rng(777);
    static const char* const words[] = {"the ", "stub ", "reads ", "member ", "header ", "and ", "writes ",
                                        "file ", "of ", "data ", "\r\n", "CRC ", "block ", "a ", "to "};
    while (text.size() < 12u * 1000 * 1000) {
        text += words[rng() % 15];
        if (rng() % 9 == 0) text += std::to_string(rng() % 100000) + " ";
    }
    std::ofstream(root + "/TEXT.TXT", std::ios::binary) << text;
    struct Kind {
        const char* what;
        const char* method;
        const char* input;
        double megabytes;
    };
    const Kind kinds[] = {{"stored, 30 MB", "2", "BIG.BIN", data.size() / 1e6},
                          {"method 11, 12 MB of text", "11", "TEXT.TXT", text.size() / 1e6},
                          {"method 10, 12 MB of text", "10", "TEXT.TXT", text.size() / 1e6}};
    std::printf("this stub against %s, median of %d runs in turns\n", other.c_str(), rounds);
    for (const Kind& k : kinds) {
        for (const auto& [stub, name] : {std::pair{ours, "OURS.EXE"}, std::pair{other, "OTHER.EXE"}})
            RunSeconds({tool, "c", "-q", "-m", k.method, "--stub", stub, root + "/" + name, root + "/" + k.input}, root);
        std::vector<double> mine, theirs;
        for (int i = 0; i < rounds; ++i) {
            for (const char* name : {"OURS.EXE", "OTHER.EXE"}) {
                fs::remove_all(root + "/m");
                fs::create_directory(root + "/m");
                (name[1] == 'U' ? mine : theirs).push_back(RunSeconds({root + "/" + name}, root + "/m"));
            }
        }
        const double a = Median(mine), b = Median(theirs);
        std::printf("  %-26s this %7.1f ms (%5.0f MB/s)  other %7.1f ms (%5.0f MB/s)  this speed / other = %.2f\n",
                    k.what, a * 1e3, k.megabytes / a, b * 1e3, k.megabytes / b, b / a);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const std::string stub = std::string(SFX_BINARY_DIR) + "/sfxstub";
    char templ[] = "/tmp/sfxbench.XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const std::string root = templ;

    sfx::Bytes data(30u * 1000 * 1000);
    std::mt19937 rng(12345);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    WriteBytes(root + "/BIG.BIN", data);

    sfx::ArchivePlan plan;
    std::ifstream in(stub, std::ios::binary);
    plan.stub.assign(std::istreambuf_iterator<char>(in), {});
    plan.ownFileName = "BENCH.EXE";
    plan.members.push_back(StoredMember("BIG.BIN", data));
    WriteBytes(root + "/BENCH.EXE", sfx::BuildSelfExtractor(plan));

    std::vector<double> stubTimes, cpTimes, ddTimes;
    for (int i = 0; i < rounds; ++i) {
        fs::remove_all(root + "/x");
        fs::create_directory(root + "/x");
        stubTimes.push_back(RunSeconds({root + "/BENCH.EXE"}, root + "/x"));
        fs::remove_all(root + "/c");
        fs::create_directory(root + "/c");
        cpTimes.push_back(RunSeconds({"cp", root + "/BIG.BIN", root + "/c/BIG.BIN"}, root));
        fs::remove(root + "/c/BIG.BIN");
        ddTimes.push_back(RunSeconds({"dd", "if=" + root + "/BIG.BIN", "of=" + root + "/c/BIG.BIN", "bs=65024",
                                      "status=none"},
                                     root));
    }
    if (fs::file_size(root + "/x/BIG.BIN") != data.size()) {
        std::fprintf(stderr, "the stub did not extract the member\n");
        return 1;
    }
    const double s = Median(stubTimes), c = Median(cpTimes);
    const double mb = static_cast<double>(data.size()) / 1e6;
    std::printf("stored member, 30 MB, median of %d runs\n", rounds);
    std::printf("  sfxstub  %8.1f ms  %7.0f MB/s\n", s * 1e3, mb / s);
    std::printf("  cp       %8.1f ms  %7.0f MB/s\n", c * 1e3, mb / c);
    std::printf("  dd bs=65024 %5.1f ms  %7.0f MB/s  (read/write copy through user space, no CRC)\n",
                Median(ddTimes) * 1e3, mb / Median(ddTimes));
    std::printf("  sfxstub speed / cp speed = %.2f\n", c / s);
    if (argc > 2) CompareStubs(argv[2], stub, root, data, rounds);

    // A 10 MB stretch without a single 0x1A, then one small member.
    sfx::Bytes damaged = plan.stub;
    damaged.resize(damaged.size() + 10u * 1000 * 1000, 0x55);
    sfx::ArchivePlan small;
    small.members.push_back(StoredMember("AFTER.TXT", sfx::Bytes{'o', 'k'}));
    const sfx::Bytes tail = sfx::BuildSelfExtractor(small);
    damaged.insert(damaged.end(), tail.begin(), tail.end());
    const auto at = sfx::FindStubFields(damaged);
    sfx::PatchStubFields(damaged, *at, static_cast<uint32_t>(plan.stub.size()), "DAMAGED.EXE");
    WriteBytes(root + "/DAMAGED.EXE", damaged);
    std::vector<double> scanTimes;
    for (int i = 0; i < rounds; ++i) {
        fs::remove_all(root + "/d");
        fs::create_directory(root + "/d");
        // The damaged stretch is reported, and its exit status is 1.
        scanTimes.push_back(RunSeconds({root + "/DAMAGED.EXE"}, root + "/d", 1));
    }
    std::printf("damaged stretch of 10 MB scanned to the next header: %.1f ms (median)\n",
                Median(scanTimes) * 1e3);
    fs::remove_all(root);
    return 0;
}
