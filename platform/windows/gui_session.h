// The windowed stubs' console layer: what the driver writes and asks,
// turned into what the window shows (the comment, the member and its bars,
// the messages collected for the end, the overwrite question) and into the
// log. The driver runs on a thread of its own, once to survey the archive
// (its comment, where its members end) and once to extract; the window's
// thread reads what this layer gathered, and answers its questions.
#ifndef SFX_PLATFORM_WINDOWS_GUI_SESSION_H
#define SFX_PLATFORM_WINDOWS_GUI_SESSION_H

#include <windows.h>

#include <stdint.h>

enum class GuiPhase : uint8_t {
    Survey,   // the driver lists: its comment is kept, nothing else shown
    Extract,  // the driver extracts: lines logged, problems collected
};

// Posted to the window: the driver asks (GuiQuestion holds what), or the
// driver's run has ended (wParam its exit status).
constexpr UINT GuiMessageQuestion = WM_APP + 1;
constexpr UINT GuiMessageDone = WM_APP + 2;

enum class GuiAnswer : uint8_t { Yes, No, YesToAll, NoToAll };

// Opens FILE for the log (made anew); false when it cannot be made.
bool GuiOpenLog(const wchar_t* path);
// A line of the stub's own in the log (CR LF added).
void GuiLogLine(const wchar_t* text);

// Runs the driver on a thread of its own with the command tail (switches
// only: the destination is the current directory) in phase; window (may be
// null) gets the questions and the end, a run without one answers No. The
// thread's handle; its exit code is the driver's exit status.
HANDLE GuiStartDriver(GuiPhase phase, const char* tail, HWND window);

// What the survey found: the archive-level comment (CR LF line ends), and
// whether the walk reached the archive's end (false: the archive could not
// be read; GuiProblems says why).
const wchar_t* GuiComment();
bool GuiSurveyReadArchive();

// The messages of the run, one a line; empty when all went well.
const wchar_t* GuiProblems();

// The member being extracted and the bars, in thousandths.
struct GuiProgress {
    wchar_t member[512];
    uint16_t memberDone;
    uint16_t allDone;
};
void GuiReadProgress(GuiProgress& progress);

// The file that the pending question asks about, and its answer, which
// lets the driver's thread go on.
const wchar_t* GuiQuestion();
void GuiAnswerQuestion(GuiAnswer answer);

#endif
