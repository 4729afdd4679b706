// The words of `create --run`: the command line the maker types, split as a
// POSIX shell splits words, with no expansion at all. Blanks (space, tab,
// newline) separate words; a backslash keeps the character behind it (a
// backslash before a newline joins the lines); single quotes keep
// everything up to the next single quote; double quotes keep everything but
// a backslash before $ ` " \ or a newline. '' and "" are empty words.
//
// What a shell would have done something with is refused rather than
// stored as it stands, so that the program never gets a word its maker
// meant otherwise: unquoted | & ; < > ( ) $ ` * ? [, a # or ~ that begins a
// word, and $ or ` inside double quotes. Every word must be UTF-8 (the
// Windows stubs hand the words on as UTF-16). The first word is the program.
#ifndef SFX_TOOLS_RUN_WORDS_H
#define SFX_TOOLS_RUN_WORDS_H

#include <stdexcept>
#include <string>
#include <vector>

namespace sfx {

struct RunWordsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws RunWordsError (what it is and how to write it) for an unbalanced
// quote, a lone trailing backslash, a character a shell would act on, a
// word that is not UTF-8, or a line with no word.
std::vector<std::string> SplitRunWords(const std::string& line);

// One word as a POSIX shell reads it back (archive/shell_quote.h).
std::string ShellQuoted(const std::string& word);

}  // namespace sfx

#endif
