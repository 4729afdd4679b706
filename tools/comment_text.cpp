/*
 * Prepares comment text in two steps, escapes first and line ends second, because a typed \n is an
 * LF only once decoded and would otherwise miss its CR.
 */
#include "tools/comment_text.h"

#include <stdexcept>

namespace sfx {

std::string UnescapeComment(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        // Steps onto the character after the backslash, so a pair is used up together: two
        // backslashes and an n give a backslash and an n, not a line end.
        if (++i == text.size()) throw std::runtime_error("a backslash ends the comment");
        switch (text[i]) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case '\\': out.push_back('\\'); break;
            default: throw std::runtime_error(std::string("unknown escape \\") + text[i]);
        }
    }
    return out;
}

std::string DosLineEnds(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // LF LF becomes CR LF CR LF, and a second pass changes nothing.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

std::string CommentFromText(const std::string& typed, bool raw) {
    const std::string text = UnescapeComment(typed);
    return raw ? text : DosLineEnds(text);
}

std::string CommentFromFile(const std::string& bytes, bool raw) { return raw ? bytes : DosLineEnds(bytes); }

}  // namespace sfx
