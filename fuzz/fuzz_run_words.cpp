// The words of create --run over any line: the split either refuses the
// line (RunWordsError, nothing else) or gives words that, each shown as a
// shell takes it back (archive/shell_quote.h, what list and --no-run show)
// and joined by blanks, split into the very same words again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "tools/run_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    try {
        words = sfx::SplitRunWords(line);
    } catch (const sfx::RunWordsError&) {
        return 0;
    }
    FUZZ_CHECK(!words.empty());
    std::string shown;
    for (const auto& w : words) shown += (shown.empty() ? "" : " ") + sfx::ShellQuoted(w);
    FUZZ_CHECK(sfx::SplitRunWords(shown) == words);
    return 0;
}
