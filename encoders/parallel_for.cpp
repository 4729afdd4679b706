/*
 * Workers draw indices from one shared atomic counter until it reaches count, so uneven items
 * balance themselves. Setting the counter to count is the stop signal for both a false result and
 * an exception.
 */
#include "encoders/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sfx {

void ParallelForWhile(unsigned threads, size_t count, const std::function<bool(size_t, bool)>& f) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&](bool onCaller) {
        try {
            for (size_t k; (k = next++) < count;)
                if (!f(k, onCaller)) next = count;
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    // The caller works too: 8 threads for 3 items start 2 helpers, and 0 or 1 threads start none.
    for (unsigned h = 1; h < std::min<size_t>(threads, count); ++h) helpers.emplace_back(work, false);
    work(true);
    // Once all are joined, failure can be read without the lock.
    for (std::thread& h : helpers) h.join();
    if (failure) std::rethrow_exception(failure);
}

void ParallelFor(unsigned threads, size_t count, const std::function<void(size_t)>& f) {
    ParallelForWhile(threads, count, [&](size_t k, bool) {
        f(k);
        return true;
    });
}

}  // namespace sfx
