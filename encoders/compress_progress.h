// How far this thread's compressor has come through its member, for a
// progress display that should move within a large member: the caller
// points CompressProgress at a counter (and sets it to 0) before it hands
// the member over; the compressors raise it, a section at a time, to the
// share of the member taken in, in 1/65536 (it never falls, also when a
// member is parsed twice). Each thread has its own.
#ifndef SFX_ENCODERS_COMPRESS_PROGRESS_H
#define SFX_ENCODERS_COMPRESS_PROGRESS_H

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sfx {

constexpr uint32_t CompressProgressWhole = 65536;

inline thread_local std::atomic<uint32_t>* CompressProgress = nullptr;

// done of total taken in.
inline void NoteCompressed(size_t done, size_t total) {
    if (!CompressProgress || total == 0) return;
    const auto share = static_cast<uint32_t>(static_cast<uint64_t>(done) * CompressProgressWhole / total);
    if (share > CompressProgress->load(std::memory_order_relaxed))
        CompressProgress->store(share, std::memory_order_relaxed);
}

}  // namespace sfx

#endif
