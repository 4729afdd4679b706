// A Windows command line to the DOS command tail, on the host: the word
// splitting of Windows programs (quotes, backslashes before quotes), the
// program's name dropped, the words passed on as DOS takes them, and the
// destinations that the tail could not carry refused before anything runs.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/win_arguments.h"

namespace {

// Feeds whole Windows command lines to WinTranslateArguments and checks the action chosen and,
// depending on it, the DOS tail or the text of the problem. Each row holds a line with the
// program's name at its front and the result expected of it. One loop walks the table and gives
// every row a WinCommand of its own, so no row depends on another.
struct Row {
    const char* name;
    std::wstring line;
    WinAction action;
    std::string tail;  // for Extract; the problem otherwise
};

TEST(WindowsArguments, BecomeTheDosCommandTail) {
    const std::wstring D79(79, L'D'), D78(78, L'D');
    const Row rows[] = {
        {"no words", L"SETUP.EXE", WinAction::Extract, ""},
        {"switches and a destination", L"SETUP.EXE /w /P C:\\OUT", WinAction::Extract, " /w /P C:\\OUT"},
        {"switch words as DOS reads them", L"SETUP.EXE /WP /X", WinAction::Extract, " /WP /X"},
        {"quoted program name with a blank", L"\"C:\\My Apps\\SETUP.EXE\" /N OUT", WinAction::Extract, " /N OUT"},
        {"quotes group, and are dropped", L"SETUP.EXE \"OUT\"\\SUB", WinAction::Extract, " OUT\\SUB"},
        {"slashes in a destination", L"SETUP.EXE OUT/SUB/", WinAction::Extract, " OUT\\SUB\\"},
        {"tabs and runs of blanks", L"SETUP.EXE \t /N   OUT ", WinAction::Extract, " /N OUT"},
        {"a later destination replaces the earlier", L"SETUP.EXE A /N B", WinAction::Extract, " /N B"},
        {"an empty quoted word, an unset variable", L"SETUP.EXE \"\" /N", WinAction::Misuse,
         "the destination is an empty word"},
        {"code page letters", L"SETUP.EXE \u00DCBER", WinAction::Extract, " \x9A" "BER"},
        {"78 characters and the backslash", L"SETUP.EXE " + D78, WinAction::Extract, " " + std::string(78, 'D')},
        {"79 ending in a backslash", L"SETUP.EXE " + D78 + L"\\", WinAction::Extract,
         " " + std::string(78, 'D') + "\\"},
        {"/? asks for help", L"SETUP.EXE /N /?", WinAction::Help, ""},
        {"--help asks for help", L"SETUP.EXE OUT --help", WinAction::Help, ""},
        {"a quoted blank: entered, not carried", L"SETUP.EXE \"MY OUT\"", WinAction::Extract, ""},
        {"an escaped quote", L"SETUP.EXE OUT\\\"X", WinAction::Extract, " OUT\"X"},
        {"backslashes before a quote halve", L"SETUP.EXE \"OUT\\\\\" /N", WinAction::Extract, " OUT\\ /N"},
        {"a character the code page lacks: entered", L"SETUP.EXE /N \u20ACURO", WinAction::Extract, " /N"},
        {"a control character", L"SETUP.EXE A\x01", WinAction::Refused,
         "The destination cannot hold a control character"},
        {"79 characters and the backslash: entered", L"SETUP.EXE " + D79 + L" /W", WinAction::Extract, " /W"},
        {"a carried word after an entered one", L"SETUP.EXE \"MY OUT\" /N OUT", WinAction::Extract, " /N OUT"},
        {"an entered word after a carried one", L"SETUP.EXE OUT /N \"MY OUT\"", WinAction::Extract, " /N"},
        {"more than the tail holds", L"SETUP.EXE " + D78 + L" /W /W /W /W /W /W /W /W /W /W /W /W /W /W /W /W",
         WinAction::Misuse,
         "the command line is longer than DOS could carry"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WinCommand c;
        WinTranslateArguments(r.line.c_str(), c);
        EXPECT_EQ(c.action, r.action);
        if (r.action == WinAction::Extract) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.tail), c.tailLength), r.tail);
        } else if (r.action != WinAction::Help) {
            EXPECT_EQ(std::string(c.problem), r.tail);
        }
    }
}

// What the tail cannot carry is handed over whole, the last destination
// word winning.
TEST(WindowsArguments, ADestinationTheTailCannotCarryIsEnteredWhole) {
    const std::wstring longWord = L"C:\\Program Files\\" + std::wstring(100, L'x') + L"\\\u20AC";
    const struct {
        std::wstring line;
        std::wstring folder;
    } rows[] = {
        {L"SETUP.EXE \"" + longWord + L"\" /N", longWord},
        {L"SETUP.EXE \"MY OUT\" OUT", L""},
        {L"SETUP.EXE OUT \"MY OUT\"", L"MY OUT"},
    };
    for (const auto& r : rows) {
        WinCommand c;
        WinTranslateArguments(r.line.c_str(), c);
        EXPECT_EQ(c.action, WinAction::Extract);
        EXPECT_EQ(std::wstring(c.folder), r.folder);
    }
}

}  // namespace

namespace {

// What an installer's program is given reads back, through the stub's own
// splitting, as the words it was given.
TEST(WindowsArguments, QuotedWordsSplitBackIntoThemselves) {
    const std::wstring words[] = {L"plain", L"", L"two words", L"tab\there", L"say \"hi\"", L"C:\\dir\\",
                                  L"C:\\a b\\", L"back\\\\\"quote", L"\\\\", L"\"", L"end\\", L"\u00fc\u20ac"};
    std::wstring line = L"SETUP.EXE";
    for (const auto& w : words) {
        wchar_t out[256];
        const uint32_t n = WinQuoteWord(w.c_str(), static_cast<uint32_t>(w.size()), out, 256);
        ASSERT_GT(n, 0u);
        line += L" " + std::wstring(out, n);
    }
    uint32_t at = 9;
    wchar_t word[256];
    uint16_t length = 0;
    for (const auto& w : words) {
        ASSERT_TRUE(WinNextWord(line.c_str(), &at, word, 256, &length));
        EXPECT_EQ(std::wstring(word, length), w);
    }
    EXPECT_FALSE(WinNextWord(line.c_str(), &at, word, 256, &length));
    // Quoted only where it must be; too small a buffer says so.
    wchar_t out[4];
    EXPECT_EQ(WinQuoteWord(L"ab", 2, out, 4), 2u);
    EXPECT_EQ(WinQuoteWord(L"a b", 3, out, 4), 0u);
}

TEST(WindowsArguments, InstallerWords) {
    WinCommand c;
    WinTranslateArguments(L"SETUP.EXE /norun --keep OUT -- /W \"x y\"", c);
    EXPECT_EQ(c.action, WinAction::Extract);
    EXPECT_TRUE(c.noRun);
    EXPECT_TRUE(c.keep);
    // /NoRun is not /N; the words after -- are the program's, as typed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.tail), c.tailLength), " OUT");
    ASSERT_NE(c.programWords, nullptr);
    EXPECT_EQ(std::wstring(c.programWords), L" /W \"x y\"");
    WinTranslateArguments(L"SETUP.EXE /Keep --no-run", c);
    EXPECT_TRUE(c.keep && c.noRun);
    EXPECT_EQ(c.programWords, nullptr);
    EXPECT_EQ(c.tailLength, 0u);
}

}  // namespace
