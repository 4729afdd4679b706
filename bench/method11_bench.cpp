// Method-11 figures against zlib (and libdeflate) in the same run.
//   DecodeInTurns/* the decoders run in turns, one pass each per round, the
//                median pass of each counts; zlib and libdeflate decode the
//                raw deflate stream of zlib level 9 with windowBits 13, the
//                window method 11 has. Counters, in MB/s of output:
//                  stub     ExpandMethod11 through the expansion loop
//                           (65024-byte blocks, 4096 bytes of room a call,
//                           no CRC-16)
//                  zstub    zlib's inflate driven the same way
//                  tool     ExpandMethod11 as sfxtool test drives it
//                           (ExpandWithDecoder, CRC-16 included)
//                  zwhole   zlib's inflate on the whole buffer in one call
//                  ldwhole  libdeflate on the whole buffer
//                and the ratios stub/zstub, tool/zwhole, stub/ldwhole and
//                tool/ldwhole (above 1: we are faster);
//   Compress11/* CompressMethod11, input bytes per second, counter
//                "vs_zlib13" = our size / zlib level 9 windowBits 13 size;
//   Deflate13/*  zlib level 9, windowBits 13, on the same data.
// The data: SFX_BENCH_TEXT and SFX_BENCH_BINARY if set, else the licence
// texts under /usr/share/common-licenses and the first MiB of the cmake
// program, else generated samples. SFX_BENCH_ROUNDS sets the rounds (41).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/zlib_peer.h"
#include "bench/expansion_loop.h"
#include "decoders/decoder_contract.h"
#include "decoders/method11.h"
#include "decoders/work_area.h"
#include "encoders/method11_encoder.h"
#include "tools/member_expander.h"
#include "tests/support/method11_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path, size_t limit = SIZE_MAX) {
    std::ifstream f(path, std::ios::binary);
    Bytes d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (d.size() > limit) d.resize(limit);
    return d;
}

const Bytes& Text() {
    static const Bytes text = [] {
        if (const char* p = std::getenv("SFX_BENCH_TEXT")) return ReadFile(p);
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses", ec))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        Bytes all;
        for (const auto& f : files) {
            const Bytes d = ReadFile(f.string());
            all.insert(all.end(), d.begin(), d.end());
        }
        return all.size() >= 100000 ? all : m11test::SampleText(1 << 20, 1);
    }();
    return text;
}

const Bytes& Binary() {
    static const Bytes binary = [] {
        if (const char* p = std::getenv("SFX_BENCH_BINARY")) return ReadFile(p);
        Bytes d = ReadFile(SFX_BENCH_DEFAULT_BINARY, 1 << 20);
        return d.size() >= 100000 ? d : m11test::SampleBinary(1 << 20, 2);
    }();
    return binary;
}

const Bytes& Data(int which) { return which == 0 ? Text() : Binary(); }
const char* Name(int which) { return which == 0 ? "text" : "binary"; }

// zlib level 9; a negative windowBits gives a raw deflate stream.
Bytes Deflate(const Bytes& data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, ZlibPeerLevel, Z_DEFLATED, windowBits, ZlibPeerMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

size_t Expand11(const Bytes& packed) { return sfxbench::ExpandAsTheLoopDoes(InitMethod11, ExpandMethod11, packed); }

// zlib's inflate of a raw stream driven as the expansion loop drives a
// decoder: 65024-byte input blocks, at most 4096 bytes of room a call, the
// output buffer started again once no more than 500 bytes of room are left.
size_t InflateAsTheLoopDoes(const Bytes& packed, uint8_t* input, uint8_t* output) {
    constexpr size_t BufferSize = 65024;
    z_stream z{};
    if (inflateInit2(&z, -13) != Z_OK) return 0;
    size_t read = 0, produced = 0, fill = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        if (z.avail_in == 0 && read < packed.size()) {
            const size_t n = std::min(BufferSize, packed.size() - read);
            std::memcpy(input, packed.data() + read, n);
            read += n;
            z.next_in = input;
            z.avail_in = uInt(n);
        }
        size_t room = BufferSize - fill;
        if (room <= FlushThreshold) fill = 0, room = BufferSize;
        z.next_out = output + fill;
        z.avail_out = uInt(std::min<size_t>(room, RoomCap));
        const uInt before = z.avail_out;
        r = inflate(&z, Z_NO_FLUSH);
        fill += before - z.avail_out;
        produced += before - z.avail_out;
        if (r == Z_BUF_ERROR && z.avail_in == 0 && read == packed.size()) break;
        if (r == Z_BUF_ERROR) r = Z_OK;
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? produced : 0;
}

size_t InflateWhole(const Bytes& packed, Bytes& output) {
    z_stream z{};
    if (inflateInit2(&z, -13) != Z_OK) return 0;
    z.next_in = const_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = output.data();
    z.avail_out = uInt(output.size());
    const int r = inflate(&z, Z_FINISH);
    const size_t produced = z.total_out;
    inflateEnd(&z);
    return r == Z_STREAM_END ? produced : 0;
}

size_t LibdeflateWhole(libdeflate_decompressor* d, const Bytes& packed, Bytes& output) {
    size_t produced = 0;
    if (libdeflate_deflate_decompress(d, packed.data(), packed.size(), output.data(), output.size(), &produced) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return produced;
}

size_t ExpandAsTheToolDoes(const Bytes& packed) {
    const sfx::Expansion e = sfx::ExpandWithDecoder(
        sfx::Decoder{InitMethod11, ExpandMethod11}, packed.data(), uint32_t(packed.size()),
        [](const uint8_t* p, size_t n) {
            benchmark::DoNotOptimize(p);
            benchmark::DoNotOptimize(n);
            return true;
        });
    return e.complete ? size_t(e.produced) : 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void DecodeInTurns(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    const Bytes packed = sfx::CompressMethod11(data.data(), data.size());
    const Bytes raw = Deflate(data, -13);
    std::vector<uint8_t> input(65024), output(65024);  // zlib's, as the loop's buffers
    Bytes whole(data.size());
    libdeflate_decompressor* ld = libdeflate_alloc_decompressor();
    const int rounds = std::getenv("SFX_BENCH_ROUNDS") ? std::max(1, std::atoi(std::getenv("SFX_BENCH_ROUNDS"))) : 41;

    // The contenders, in the order of the counters; each returns the bytes
    // it produced, checked against the data's size.
    const std::vector<std::function<size_t()>> run = {
        [&] { return Expand11(packed); },
        [&] { return InflateAsTheLoopDoes(raw, input.data(), output.data()); },
        [&] { return ExpandAsTheToolDoes(packed); },
        [&] { return InflateWhole(raw, whole); },
        [&] { return LibdeflateWhole(ld, raw, whole); },
    };
    const char* names[] = {"stub", "zstub", "tool", "zwhole", "ldwhole"};
    std::vector<std::vector<double>> times(run.size());
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            // Each round starts with another contender, so that none always
            // runs right after the same one.
            for (size_t k = 0; k < run.size(); ++k) {
                const size_t i = (k + size_t(r)) % run.size();
                const auto t0 = std::chrono::steady_clock::now();
                const size_t produced = run[i]();
                const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
                if (produced != data.size()) {
                    state.SkipWithError((std::string(names[i]) + ": wrong size").c_str());
                    libdeflate_free_decompressor(ld);
                    return;
                }
                times[i].push_back(dt.count());
            }
        }
    }
    libdeflate_free_decompressor(ld);
    std::vector<double> t;
    for (size_t i = 0; i < run.size(); ++i) {
        t.push_back(Median(times[i]));
        state.counters[names[i]] = double(data.size()) / t.back() / 1e6;
    }
    state.counters["stub/zstub"] = t[1] / t[0];
    state.counters["tool/zwhole"] = t[3] / t[2];
    state.counters["stub/ldwhole"] = t[4] / t[0];
    state.counters["tool/ldwhole"] = t[4] / t[2];
    state.SetLabel(Name(int(state.range(0))));
}

void Compress11(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        const Bytes packed = sfx::CompressMethod11(data.data(), data.size());
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    const size_t zlib13 = Deflate(data, 13).size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["size"] = double(size);
    state.counters["zlib13_size"] = double(zlib13);
    state.counters["vs_zlib13"] = double(size) / double(zlib13);
    state.SetLabel(Name(int(state.range(0))));
}

void Deflate13(benchmark::State& state) {
    const Bytes& data = Data(int(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        const Bytes packed = Deflate(data, 13);
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["size"] = double(size);
    state.SetLabel(Name(int(state.range(0))));
}

}  // namespace

BENCHMARK(DecodeInTurns)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Compress11)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Deflate13)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
