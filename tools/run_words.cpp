#include "tools/run_words.h"

#include <cstdint>

#include "format/shell_quote.h"

namespace sfx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Characters that an unquoted word may not hold: a shell would take them
// for operators, expansions or patterns.
bool ShellActsOn(char c) {
    switch (c) {
    case '|': case '&': case ';': case '<': case '>': case '(': case ')':
    case '$': case '`': case '*': case '?': case '[':
        return true;
    default:
        return false;
    }
}

[[noreturn]] void Refuse(const std::string& what) { throw RunWordsError(what); }

std::string Shown(char c) {
    if (c == '\n') return "a newline";
    return std::string("'") + c + "'";
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const size_t more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        if (more == 0 || i + more >= s.size())
            return false;
        uint32_t cp = b & (0x3F >> more);
        for (size_t k = 1; k <= more; ++k) {
            const uint8_t c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

}  // namespace

std::vector<std::string> SplitRunWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // a word has begun (it may be empty: '' or "")
    size_t i = 0;
    const size_t n = line.size();
    auto finish = [&] {
        if (inWord) words.push_back(word);
        word.clear();
        inWord = false;
    };
    while (i < n) {
        const char c = line[i];
        if (IsBlank(c)) {
            finish();
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= n) Refuse("--run ends in a lone backslash; write \\\\ for a backslash");
            if (line[i + 1] != '\n') {
                word += line[i + 1];
                inWord = true;
            }
            i += 2;
            continue;
        }
        if (c == '\'') {
            const size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) Refuse("--run has a single quote that is not closed");
            word.append(line, i + 1, end - i - 1);
            inWord = true;
            i = end + 1;
            continue;
        }
        if (c == '"') {
            inWord = true;
            for (++i;; ++i) {
                if (i >= n) Refuse("--run has a double quote that is not closed");
                const char d = line[i];
                if (d == '"') break;
                if (d == '$' || d == '`')
                    Refuse("--run: a shell would expand " + Shown(d) +
                           " inside double quotes; put it in single quotes to pass it as it stands");
                if (d == '\\' && i + 1 < n) {
                    const char e = line[i + 1];
                    if (e == '$' || e == '`' || e == '"' || e == '\\') {
                        word += e;
                        ++i;
                        continue;
                    }
                    if (e == '\n') {
                        ++i;
                        continue;
                    }
                }
                word += d;
            }
            ++i;
            continue;
        }
        if (ShellActsOn(c) || (!inWord && (c == '#' || c == '~')))
            Refuse("--run: a shell would act on " + Shown(c) +
                   " (the words are given to the program as they stand, no shell reads them); "
                   "quote it to pass it as a character");
        word += c;
        inWord = true;
        ++i;
    }
    finish();
    if (words.empty()) Refuse("--run names no program");
    for (const auto& w : words)
        if (!IsUtf8(w)) Refuse("--run: the word '" + w + "' is not UTF-8");
    return words;
}

std::string ShellQuoted(const std::string& word) {
    std::string out(word.size() * 4 + 2, '\0');
    const uint32_t n = QuoteShellWord(reinterpret_cast<const uint8_t*>(word.data()), static_cast<uint32_t>(word.size()),
                                      out.data(), static_cast<uint32_t>(out.size()));
    out.resize(n);
    return out;
}

}  // namespace sfx
