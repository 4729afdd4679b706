// A one-line progress bar with bytes per second and the time left on stderr, drawn only when
// stderr is a terminal and the run is not quiet; otherwise every call is a
// no-op, so output to files and pipes stays clean.
#ifndef SFX_TOOLS_PROGRESS_H
#define SFX_TOOLS_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace sfx {

class Progress {
public:
    Progress(std::string label, uint64_t total, bool quiet);
    ~Progress();
    void Update(uint64_t done);  // redraws at most ten times a second
    void Finish();               // clears the line

private:
    void Draw(uint64_t done);
    std::string label_;
    uint64_t total_;
    bool on_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace sfx

#endif
