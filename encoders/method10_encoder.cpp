/*
 * Packs a member in two steps: runs are folded into marker pairs, then the result is cut into
 * dictionary strings, one code for each. Parse looks the strings up in a Method10Model and hands
 * each chosen code to Emit, which changes the dictionary the next lookup sees, so each parse needs
 * a fresh model of its own. The threaded CompressMethod10 shares one run-length layer between two
 * parses, run in turn or side by side.
 */
#include "encoders/method10_encoder.h"

#include "encoders/compress_progress.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "encoders/method10_model.h"

namespace sfx {

namespace {

constexpr uint8_t RunMarker = 0x90;
constexpr size_t MaxRepeat = 254;  // a count of 255 adds 254 copies

// Length of the longest string in the dictionary that matches s at p.
size_t LongestAt(const Method10Model& m, const std::vector<uint8_t>& s, size_t p) {
    if (p >= s.size()) return 0;
    int16_t code = LiteralCode(s[p]);
    size_t q = p + 1;
    while (q < s.size()) {
        const uint16_t e = m.Child(code, s[q]);
        if (!e) break;
        code = static_cast<int16_t>(e);
        ++q;
    }
    return q - p;
}

}  // namespace

std::vector<uint8_t> RunLengthEncode10(const uint8_t* data, size_t size, size_t minRepeat) {
    std::vector<uint8_t> out;
    out.reserve(size + size / 8 + 16);
    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        // Marker bytes are never gathered into runs: each becomes its own pair. Count 0 is free
        // for this, since a run's count is at least 2.
        if (b == RunMarker) {
            out.push_back(RunMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        size_t run = 1;
        while (i + run < size && data[i + run] == b) ++run;
        i += run;
        out.push_back(b);
        size_t repeat = run - 1;
        // With minRepeat 3, 300 equal bytes leave 299 repeats: a pair with count 255 (254 copies),
        // then one with 46 (45 copies). The floor of 1 matters for minRepeat 0, where a repeat of
        // 0 would loop for ever.
        while (repeat >= std::max<size_t>(minRepeat, 1)) {
            const size_t k = std::min(repeat, MaxRepeat);
            out.push_back(RunMarker);
            out.push_back(static_cast<uint8_t>(k + 1));
            repeat -= k;
        }
        // Repeats too few for a pair go out plain.
        out.insert(out.end(), repeat, b);
    }
    return out;
}

namespace {

// The dictionary parse of the run-length layer's output `s`.
std::vector<uint8_t> Parse(const std::vector<uint8_t>& s, const Method10Options& options, Method10Model& model) {
    std::vector<int16_t> path;  // path[i]: the code of the match of i + 1 bytes
    size_t p = 0;
    size_t noted = 0;
    while (p < s.size()) {
        if (p - noted >= 65536) {
            NoteCompressed(p, s.size());
            noted = p;
        }
        path.clear();
        int16_t code = LiteralCode(s[p]);
        path.push_back(code);
        for (size_t q = p + 1; q < s.size(); ++q) {
            const uint16_t e = model.Child(code, s[q]);
            if (!e) break;
            code = static_cast<int16_t>(e);
            path.push_back(code);
        }
        const size_t longest = path.size();
        size_t chosen = longest;
        if (options.lookBack > 0 && longest > 1 && p + longest < s.size()) {
            // One step of look-ahead: a shorter code may let the next be longer.
            size_t bestReach = longest + LongestAt(model, s, p + longest);
            // At least 1, so that the unsigned l stops at 0 and cannot wrap: longest 6 with
            // lookBack 4 weighs 5 down to 2, longest 3 weighs 2 and 1.
            const size_t lowest = longest > options.lookBack ? longest - options.lookBack : 1;
            for (size_t l = longest - 1; l >= lowest; --l) {
                const size_t reach = l + LongestAt(model, s, p + l);
                // Each shorter code must beat the best reach so far: with minGain 2 and a best of
                // 8, a reach of 10 is taken, and the next must then come to 12.
                if (reach >= bestReach + options.minGain) {
                    bestReach = reach;
                    chosen = l;
                }
            }
        }
        model.Emit(path[chosen - 1]);
        p += chosen;
    }
    model.Finish();
    return model.TakeBytes();
}

}  // namespace

std::vector<uint8_t> CompressMethod10(const uint8_t* data, size_t size, unsigned threads) {
    // Both parses read the same run-length layer when their runs begin alike.
    const std::vector<uint8_t> s = RunLengthEncode10(data, size, Method10Options{}.minRepeat);
    std::vector<uint8_t> text;
    const auto parseText = [&] {
        Method10Model model;
        text = Method10TextOptions.minRepeat == Method10Options{}.minRepeat
                   ? Parse(s, Method10TextOptions, model)
                   : Parse(RunLengthEncode10(data, size, Method10TextOptions.minRepeat), Method10TextOptions, model);
    };
    std::vector<uint8_t> best;
    std::exception_ptr failed;  // what the second thread's parse threw
    if (threads > 1 && size >= Method10ThreadMinimum) {
        std::thread other([&] {
            // An exception leaving the thread's function would end the program, so it is carried
            // over to the caller.
            try {
                parseText();
            } catch (...) {
                failed = std::current_exception();
            }
        });
        // Joins also when the parse below throws, as destroying a joinable thread terminates the
        // program.
        struct Join {
            std::thread& t;
            ~Join() { t.join(); }
        } join{other};
        Method10Model model;
        best = Parse(s, Method10Options{}, model);
    } else {
        Method10Model model;
        best = Parse(s, Method10Options{}, model);
        parseText();
    }
    // Read only after the join, when the other thread can no longer write failed or text.
    if (failed) std::rethrow_exception(failed);
    return text.size() < best.size() ? std::move(text) : std::move(best);
}

std::vector<uint8_t> CompressMethod10(const uint8_t* data, size_t size, const Method10Options& options,
                                      Method10Model& model) {
    return Parse(RunLengthEncode10(data, size, options.minRepeat), options, model);
}

}  // namespace sfx
