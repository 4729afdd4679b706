// The words of create --run: split as a POSIX shell splits them with
// nothing expanded, refused where a shell would have done something else,
// and shown back (archive/shell_quote.h) so that the split gives them again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/run_words.h"

namespace {

using Words = std::vector<std::string>;

// The result must match in the number and order of words. Quotes only mark text and don't end a
// word: x''y is the single word xy, while '' standing alone is an empty word that has to be kept.
// Inside double quotes a backslash escapes just ", \, $, ` and a newline, so \n there stays two
// characters.
TEST(RunWords, SplitAsAShellSplits) {
    const struct {
        std::string line;
        Words words;
    } cases[] = {
        {"setup.sh", {"setup.sh"}},
        {"  setup.sh\t-q \n --dir=x  ", {"setup.sh", "-q", "--dir=x"}},
        {"a 'b c' \"d e\"", {"a", "b c", "d e"}},
        {"a '' \"\"", {"a", "", ""}},
        {"a x''y \"\"z", {"a", "xy", "z"}},
        {"a 'it'\\''s'", {"a", "it's"}},
        {"a \"say \\\"hi\\\" \\\\ \\$ \\` \\n\"", {"a", "say \"hi\" \\ $ ` \\n"}},
        {"a b\\ c \\'d \\\\e", {"a", "b c", "'d", "\\e"}},
        {"a 'one\\ \"$\"'", {"a", "one\\ \"$\""}},
        {"a b\\\nc", {"a", "bc"}},
        {"a \"b\\\nc\"", {"a", "bc"}},
        {"a x#y x~ =z %, @", {"a", "x#y", "x~", "=z", "%,", "@"}},
        {"a '#' \\~ \"*?[\" '|&;<>()'", {"a", "#", "~", "*?[", "|&;<>()"}},
        {"a 'ünï' ĉ", {"a", "ünï", "ĉ"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sfx::SplitRunWords(c.line), c.words) << c.line;
}

// Position counts for # and ~: they are refused here at the start of a word, yet x#y and x~ pass
// in the test above. The last three rows are bytes UTF-8 forbids: a byte it never uses, an
// overlong slash and a surrogate.
TEST(RunWords, WhatAShellWouldActOnIsRefused) {
    const struct {
        std::string line;
        std::string says;
    } cases[] = {
        {"", "names no program"},
        {" \t\n", "names no program"},
        {"a 'b", "single quote that is not closed"},
        {"a \"b", "double quote that is not closed"},
        {"a b\\", "lone backslash"},
        {"a > log", "'>'"},
        {"a | b", "'|'"},
        {"a; b", "';'"},
        {"a & ", "'&'"},
        {"a $HOME", "'$'"},
        {"a `id`", "'`'"},
        {"a (b)", "'('"},
        {"a *.txt", "'*'"},
        {"a fil?", "'?'"},
        {"a [ab]", "'['"},
        {"a #comment", "'#'"},
        {"a ~/x", "'~'"},
        {"a \"$HOME\"", "inside double quotes"},
        {"a \"`id`\"", "inside double quotes"},
        {"a '\xff'", "not UTF-8"},
        {"a '\xc0\xaf'", "not UTF-8"},
        {"a '\xed\xa0\x80'", "not UTF-8"},
    };
    for (const auto& c : cases) {
        try {
            // The failure below is reached only when the call returns, and a RunWordsError goes on
            // to the check of its text.
            sfx::SplitRunWords(c.line);
            ADD_FAILURE() << "taken: " << c.line;
        } catch (const sfx::RunWordsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.line << ": " << e.what();
        }
    }
}

// What list and the stub's --no-run show gives the same words again.
TEST(RunWords, TheShownFormSplitsBackIntoTheSameWords) {
    const Words words = {"plain", "", "two words", "it's", "\"q\"", "back\\slash", "$HOME", "`x`", "a|b;c&d",
                         "*?[", "#x", "~y", "new\nline", "tab\there", "ünï", "-x=1,2:3+4@5%6", "'"};
    std::string line = "prog";
    for (const auto& w : words) line += " " + sfx::ShellQuoted(w);
    Words expected = {"prog"};
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_EQ(sfx::SplitRunWords(line), expected) << line;
    // The round trip would also hold if every word were quoted, so the exact forms are pinned
    // here. For it's, the quote is closed, an escaped one added and the quoting opened again.
    EXPECT_EQ(sfx::ShellQuoted("plain"), "plain");
    EXPECT_EQ(sfx::ShellQuoted(""), "''");
    EXPECT_EQ(sfx::ShellQuoted("it's"), "'it'\\''s'");
}

}  // namespace
