/*
 * Draws a progress line on stderr and wipes it when done. The constructor settles once whether
 * anything is drawn; Update limits how often Draw runs, and Finish, also called by the destructor,
 * clears what was drawn.
 */
#include "tools/progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace sfx {

Progress::Progress(std::string label, uint64_t total, bool quiet)
    : label_(std::move(label)), total_(total), on_(!quiet && ::isatty(2)) {
    start_ = last_ = std::chrono::steady_clock::now();
}

Progress::~Progress() { Finish(); }

void Progress::Update(uint64_t done) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once. Later ones inside 100 ms are dropped, not queued, so the line
    // may lag behind done.
    if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    Draw(done);
}

void Progress::Draw(uint64_t done) {
    constexpr int width = 30;
    // Capped at total_, so a done beyond it cannot overfill the bar; a total of 0 shows as full.
    // 50 of 200 gives 7 cells of 30.
    const int cells = total_ ? static_cast<int>(std::min<uint64_t>(done, total_) * width / total_) : width;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = secs > 0 ? static_cast<double>(done) / secs : 0;
    const char* unit = "B/s";
    double shown = rate;
    if (shown >= 1e6) { shown /= 1e6; unit = "MB/s"; }
    else if (shown >= 1e3) { shown /= 1e3; unit = "kB/s"; }
    std::string bar(static_cast<size_t>(cells), '#');
    bar.resize(width, '.');
    // Time left at the rate so far; shown once there is a rate to go by.
    char left[32] = "";
    if (rate > 0 && total_ > done) {
        // Rounded to the nearest second: 2.5 MB of 10 MB after 5 s is 500 kB/s, so 15 s remain,
        // shown as 0:15.
        const auto seconds = static_cast<unsigned long long>(static_cast<double>(total_ - done) / rate + 0.5);
        std::snprintf(left, sizeof left, " %llu:%02llu left", seconds / 60, seconds % 60);
    }
    std::fprintf(stderr, "\r%s [%s] %3d%% %7.1f %s%s ", label_.c_str(), bar.c_str(),
                 total_ ? static_cast<int>(std::min<uint64_t>(done, total_) * 100 / total_) : 100, shown, unit, left);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Finish() {
    if (!on_ || !drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    // Makes a second Finish do nothing, and lets a later Update draw at once.
    drawn_ = false;
}

}  // namespace sfx
