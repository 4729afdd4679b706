// Work spread over threads for the compressors: f(0) .. f(count - 1) on up
// to `threads` threads, the calling one among them, each index handed out
// once. The first exception f throws stops the handing out and is thrown on
// in the caller once every thread has stopped.
#ifndef SFX_ENCODERS_PARALLEL_FOR_H
#define SFX_ENCODERS_PARALLEL_FOR_H

#include <cstddef>
#include <functional>

namespace sfx {

void ParallelFor(unsigned threads, size_t count, const std::function<void(size_t)>& f);

// The same, with f told whether it runs on the calling thread (the one that
// may report progress); once f returns false no further index is handed
// out, and the ones under way end.
void ParallelForWhile(unsigned threads, size_t count, const std::function<bool(size_t, bool onCaller)>& f);

}  // namespace sfx

#endif
