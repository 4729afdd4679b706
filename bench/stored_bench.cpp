// Extraction speed, made as users make their files: each member is packed
// by build/sfxtool with its defaults (the extension records, whose whole-file
// CRC-32 the stub checks) and once more with --dos-only, and both files are
// extracted by build/sfxstub into a fresh folder, in turns with a peer that
// writes the same bytes: cp for a stored 30 MB member,
// libdeflate-gzip -dc for 12 MB of text in method 11, uncompress for the
// same text in method 10 (ncompress by its own name: uncompress may be
// gzip's script). The medians and their ratios are printed (with dd
// of 65,024-byte blocks as a second peer for the stored member, one that
// like the stub copies through user space, and dd of 1 MB blocks beside it:
// what larger blocks than the stub's buffer would gain). A second figure:
// the time the stub takes to scan over a 10 MB damaged stretch (one byte per
// DOS read) to the next header.
//
// Given the path of another stub (one built from an earlier commit), each
// member is also extracted by both stubs in turns.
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
#include "tests/support/temp_folder.h"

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

// 12 MB of text-like data: words, numbers and line ends.
std::string Text() {
    std::string text;
    std::mt19937 rng(777);
    static const char* const words[] = {"the ", "stub ", "reads ", "member ", "header ", "and ", "writes ",
                                        "file ", "of ", "data ", "\r\n", "CRC ", "block ", "a ", "to "};
    while (text.size() < 12u * 1000 * 1000) {
        text += words[rng() % 15];
        if (rng() % 9 == 0) text += std::to_string(rng() % 100000) + " ";
    }
    return text;
}

struct Kind {
    const char* what;
    const char* method;
    const char* input;
    double megabytes;
    std::vector<std::string> peer;  // writes the input's bytes to PEER.OUT in the folder it runs in
    const char* peerName;
};

// Each member kind made with records and with --dos-only, both extracted,
// and the peer run, in turns.
void CompareWithPeers(const std::string& stub, const std::string& root, const std::vector<Kind>& kinds, int rounds) {
    const std::string tool = std::string(SFX_BINARY_DIR) + "/sfxtool";
    std::printf("extraction by %s, files made by sfxtool create (default records) and with --dos-only,\n"
                "median of %d runs in turns with the peer\n",
                stub.c_str(), rounds);
    for (const Kind& k : kinds) {
        RunSeconds({tool, "c", "-q", "-f", "-m", k.method, "--stub", stub, root + "/RECORDS.EXE", root + "/" + k.input},
                   root);
        RunSeconds({tool, "c", "-q", "-f", "--dos-only", "-m", k.method, "--stub", stub, root + "/DOSONLY.EXE",
                    root + "/" + k.input},
                   root);
        std::vector<double> records, dosOnly, peer;
        for (int i = 0; i < rounds; ++i) {
            for (int which = 0; which < 3; ++which) {
                fs::remove_all(root + "/m");
                fs::create_directory(root + "/m");
                if (which == 0) records.push_back(RunSeconds({root + "/RECORDS.EXE"}, root + "/m"));
                if (which == 1) dosOnly.push_back(RunSeconds({root + "/DOSONLY.EXE"}, root + "/m"));
                if (which == 2) peer.push_back(RunSeconds(k.peer, root + "/m"));
            }
        }
        const double r = Median(records), d = Median(dosOnly), p = Median(peer);
        std::printf("  %s\n    with records %7.1f ms (%5.0f MB/s)   --dos-only %7.1f ms (%5.0f MB/s)   %s %7.1f ms\n"
                    "    time with records / --dos-only = %.3f   time with records / %s = %.2f   speed against %s = %.2f\n",
                    k.what, r * 1e3, k.megabytes / r, d * 1e3, k.megabytes / d, k.peerName, p * 1e3, r / d,
                    k.peerName, r / p, k.peerName, p / r);
    }
}

// The same members extracted by this stub and by other, in turns.
void CompareStubs(const std::string& other, const std::string& ours, const std::string& root,
                  const std::vector<Kind>& kinds, int rounds) {
    const std::string tool = std::string(SFX_BINARY_DIR) + "/sfxtool";
    std::printf("this stub against %s, median of %d runs in turns\n", other.c_str(), rounds);
    for (const Kind& k : kinds) {
        for (const auto& [stub, name] : {std::pair{ours, "OURS.EXE"}, std::pair{other, "OTHER.EXE"}})
            RunSeconds({tool, "c", "-q", "-f", "-m", k.method, "--stub", stub, root + "/" + name, root + "/" + k.input},
                       root);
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
    const sfxtest::TempFolder folder("sfxbench");
    const std::string root = folder.Path().string();

    sfx::Bytes data(30u * 1000 * 1000);
    std::mt19937 rng(12345);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    WriteBytes(root + "/BIG.BIN", data);

    const std::string text = Text();
    std::ofstream(root + "/TEXT.TXT", std::ios::binary) << text;
    RunSeconds({"sh", "-c", "libdeflate-gzip -9 -c TEXT.TXT > TEXT.TXT.gz && compress -b13 -c TEXT.TXT > TEXT.TXT.Z"},
               root);
    const double mb = static_cast<double>(data.size()) / 1e6;
    const std::vector<Kind> kinds = {
        {"stored, 30 MB of noise", "2", "BIG.BIN", mb, {"cp", root + "/BIG.BIN", "PEER.OUT"}, "cp"},
        {"method 11, 12 MB of text", "11", "TEXT.TXT", text.size() / 1e6,
         {"sh", "-c", "libdeflate-gzip -dc ../TEXT.TXT.gz > PEER.OUT"}, "libdeflate-gzip -dc"},
        {"method 10, 12 MB of text", "10", "TEXT.TXT", text.size() / 1e6,
         {"sh", "-c", "compress -d -c ../TEXT.TXT.Z > PEER.OUT"}, "compress -d"}};
    CompareWithPeers(stub, root, kinds, rounds);

    // The stub's blocks against a megabyte's, in turns: what a copy in larger
    // blocks than the stub's buffer holds would gain against cp.
    std::vector<double> ddTimes, ddLargeTimes;
    for (int i = 0; i < rounds; ++i) {
        for (const char* bs : {"bs=65024", "bs=1048576"}) {
            fs::remove_all(root + "/c");
            fs::create_directory(root + "/c");
            const double t = RunSeconds(
                {"dd", "if=" + root + "/BIG.BIN", "of=" + root + "/c/BIG.BIN", bs, "status=none"}, root);
            (bs[3] == '6' ? ddTimes : ddLargeTimes).push_back(t);
        }
    }
    std::printf("  dd bs=65024 of the 30 MB %5.1f ms  %7.0f MB/s  (read/write copy through user space, no CRC)\n",
                Median(ddTimes) * 1e3, mb / Median(ddTimes));
    std::printf("  dd bs=1M of the 30 MB    %5.1f ms  %7.0f MB/s  time bs=65024 / bs=1M = %.2f\n",
                Median(ddLargeTimes) * 1e3, mb / Median(ddLargeTimes), Median(ddTimes) / Median(ddLargeTimes));
    if (argc > 2) CompareStubs(argv[2], stub, root, kinds, rounds);

    sfx::ArchivePlan plan;
    std::ifstream in(stub, std::ios::binary);
    plan.stub.assign(std::istreambuf_iterator<char>(in), {});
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
