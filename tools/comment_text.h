// Comments as create takes them. One rule for the escapes: text given on
// the command line (-c) and in a --member-comments line takes \n \r \t and
// \\, since neither can hold a line end of its own; a --comment-file is
// taken as it stands. Then, unless raw, a line end of LF alone becomes CR LF,
// since the DOS console moves down without going back to the line's start
// (a comment written on Linux would show as a staircase); CR LF stays.
#ifndef SFX_TOOLS_COMMENT_TEXT_H
#define SFX_TOOLS_COMMENT_TEXT_H

#include <string>

namespace sfx {

// Decodes \n \r \t \\ ; throws std::runtime_error on another escape or a
// backslash at the end.
std::string UnescapeComment(const std::string& text);

// LF alone to CR LF.
std::string DosLineEnds(const std::string& text);

// A comment typed as text (escapes decoded), or read from a file (as it
// stands); each with DOS line ends unless raw.
std::string CommentFromText(const std::string& typed, bool raw);
std::string CommentFromFile(const std::string& bytes, bool raw);

}  // namespace sfx

#endif
