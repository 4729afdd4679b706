// The console layer of the windowed stubs (gui_session.h): the DOS console
// services that the driver calls, over the transcript of what it writes.
// Everything here but the reading and answering functions runs on the
// driver's thread.
#include <windows.h>

#include "format/cp437.h"
#include "format/shown_text.h"
#include "format/layout.h"
#include "format/stub_fields.h"
#include "driver/console.h"
#include "driver/driver_state.h"
#include "driver/expand_member.h"
#include "driver/list_and_test.h"
#include "driver/records.h"
#include "driver/startup.h"
#include "platform/dos_services.h"
#include "platform/windows/gui_session.h"
#include "platform/windows/gui_text.h"
#include "platform/windows/gui_transcript.h"
#include "platform/windows/win_memory.h"
#include "platform/windows/win_platform.h"

namespace {

constexpr uint32_t CommentMax = 65535;
constexpr uint32_t ProblemsMax = 16383;

GuiPhase Phase;
HWND Window;
Transcript Line;
char Tail[128];
uint16_t TailLength;

wchar_t Comment[CommentMax + 1];
uint32_t CommentLength;
wchar_t Problems[ProblemsMax + 1];
uint32_t ProblemsLength;
bool ProblemsFull;
uint32_t SurveyEnd;  // just past the end marker, as the survey's walk left it

CRITICAL_SECTION ProgressLock;
bool LockMade;
GuiProgress Shown;
uint32_t MemberStart;  // MarkPosition of the member on the bar

wchar_t Question[TranscriptLineMax + 1];
HANDLE Answered;
GuiAnswer Answer;
uint8_t AnswerForAll;  // 0, 'Y' or 'N'

HANDLE Log = INVALID_HANDLE_VALUE;

wchar_t Glyph(uint8_t b) { return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(Cp437Glyphs[b - 0x80]); }

void WriteLog(const wchar_t* text, int count) {
    if (Log == INVALID_HANDLE_VALUE || count <= 0) return;
    char bytes[1024];
    // In pieces that never split a surrogate pair.
    for (int at = 0; at < count;) {
        int n = count - at < 256 ? count - at : 256;
        if (n < count - at && text[at + n - 1] >= 0xD800 && text[at + n - 1] <= 0xDBFF) --n;
        const int made = WideCharToMultiByte(CP_UTF8, 0, text + at, n, bytes, sizeof bytes, nullptr, nullptr);
        DWORD written = 0;
        if (made > 0) WriteFile(Log, bytes, static_cast<DWORD>(made), &written, nullptr);
        at += n;
    }
}

int Length(const wchar_t* text) {
    int n = 0;
    while (text[n]) ++n;
    return n;
}

void AddProblem(const wchar_t* text, uint16_t length) {
    if (ProblemsFull || length == 0) return;
    if (ProblemsLength + length + 2 > ProblemsMax) {
        ProblemsFull = true;
        const wchar_t* more = GuiText(GuiTextId::MoreProblems);
        for (uint16_t i = 0; more[i] && ProblemsLength < ProblemsMax; ++i) Problems[ProblemsLength++] = more[i];
        Problems[ProblemsLength] = 0;
        return;
    }
    for (uint16_t i = 0; i < length; ++i) Problems[ProblemsLength++] = text[i];
    Problems[ProblemsLength++] = L'\r';
    Problems[ProblemsLength++] = L'\n';
    Problems[ProblemsLength] = 0;
}

// The driver is showing a comment (the archive's or a member's).
bool InComment() { return Driver.PendingRecord.type == RecordComment && Driver.PendingRecord.fileNumber != 0xFFFF; }

void AddCommentUnit(wchar_t c) {
    if (CommentLength + 2 > CommentMax) return;
    if (c == L'\n' && (CommentLength == 0 || Comment[CommentLength - 1] != L'\r')) Comment[CommentLength++] = L'\r';
    Comment[CommentLength++] = c;
    Comment[CommentLength] = 0;
}

// A comment's character: the archive's is kept for the window during the
// survey; while extracting, comments go to the log alone.
bool TakeComment(wchar_t c) {
    if (!InComment()) return false;
    if (Phase == GuiPhase::Survey) {
        if (Driver.PendingRecord.fileNumber == 0) AddCommentUnit(c);
    } else {
        WriteLog(&c, 1);
    }
    return true;
}

// In 32 bits: both halved together until the product fits (the 32-bit
// stub then needs no 64-bit division from the compiler's library).
uint16_t Thousandths(uint32_t done, uint32_t total) {
    if (total == 0) return 1000;
    if (done > total) done = total;
    while (total >= 0x400000u) {
        done >>= 1;
        total >>= 1;
    }
    return static_cast<uint16_t>(done * 1000u / total);
}

void UpdateBars() {
    const uint16_t member = Thousandths(Line.cells, ProgressWidth);
    const uint32_t start = ArchiveStartOffset();
    uint32_t done = MemberStart > start ? MemberStart - start : 0;
    // The member's share: its size in thousandths, kept within 32 bits.
    const uint32_t size = Driver.CurrentHeader.compressedSize;
    done += size < 0x400000u ? size * member / 1000u : (size / 1000u) * member;
    EnterCriticalSection(&ProgressLock);
    Shown.memberDone = member;
    Shown.allDone = Thousandths(done, SurveyEnd > start ? SurveyEnd - start : 0);
    LeaveCriticalSection(&ProgressLock);
}

void OnEvent(TranscriptEvent e) {
    if (Phase == GuiPhase::Survey && e != TranscriptEvent::LineEnded) return;
    switch (e) {
        case TranscriptEvent::None: return;
        case TranscriptEvent::BarStarted: {
            MemberStart = Driver.MarkPosition;
            EnterCriticalSection(&ProgressLock);
            TranscriptMemberName(Line, Shown.member, sizeof Shown.member / sizeof Shown.member[0]);
            LeaveCriticalSection(&ProgressLock);
            UpdateBars();
            return;
        }
        case TranscriptEvent::BarStep: UpdateBars(); return;
        case TranscriptEvent::LineEnded: {
            // The log in the driver's words, the window in the table's.
            static wchar_t message[TranscriptLineMax + 64];
            uint16_t n = TranscriptMessage(Line, message, sizeof message / sizeof message[0]);
            if (Phase == GuiPhase::Extract) {
                WriteLog(message, n);
                WriteLog(L"\r\n", 2);
            }
            if (TranscriptLineIsQuiet(Line)) return;
            static wchar_t outcome[TranscriptLineMax + 1];
            constexpr uint16_t room = sizeof message / sizeof message[0];
            TranscriptOutcome(Line, outcome, sizeof outcome / sizeof outcome[0]);
            n = 0;
            if (Line.barAt >= 0) {
                n = TranscriptMemberName(Line, message, room);
                if (n + 3 < room) message[n++] = L':', message[n++] = L' ';
            }
            n = static_cast<uint16_t>(n + GuiDriverLine(outcome, message + n, static_cast<uint16_t>(room - n)));
            AddProblem(message, n);
            return;
        }
    }
}

DWORD WINAPI DriverThread(void*) {
    Driver.WalkAction = Phase == GuiPhase::Survey ? WalkLists : WalkExtracts;
    WinSetCommandTail(reinterpret_cast<const uint8_t*>(Tail), TailLength);
    WinResetMemory(WinProgramParagraphs);
    Start();
}

}  // namespace

bool GuiOpenLog(const wchar_t* path) {
    Log = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Log != INVALID_HANDLE_VALUE;
}

void GuiLogLine(const wchar_t* text) {
    WriteLog(text, Length(text));
    WriteLog(L"\r\n", 2);
}

HANDLE GuiStartDriver(GuiPhase phase, const char* tail, HWND window) {
    if (!LockMade) {
        InitializeCriticalSection(&ProgressLock);
        Answered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        LockMade = true;
    }
    Phase = phase;
    Window = window;
    TailLength = 0;
    while (tail[TailLength] && TailLength < sizeof Tail - 1) {
        Tail[TailLength] = tail[TailLength];
        ++TailLength;
    }
    TranscriptReset(Line);
    ProblemsLength = 0;
    ProblemsFull = false;
    Problems[0] = 0;
    AnswerForAll = 0;
    Shown.member[0] = 0;
    Shown.memberDone = 0;
    Shown.allDone = 0;
    if (phase == GuiPhase::Survey) {
        CommentLength = 0;
        Comment[0] = 0;
        SurveyEnd = 0;
    }
    return CreateThread(nullptr, 0, DriverThread, nullptr, 0, nullptr);
}

const wchar_t* GuiComment() { return Comment; }
bool GuiSurveyReadArchive() { return SurveyEnd > ArchiveStartOffset() && ArchiveStartOffset() != 0; }
const wchar_t* GuiProblems() { return Problems; }

void GuiReadProgress(GuiProgress& p) {
    EnterCriticalSection(&ProgressLock);
    p = Shown;
    LeaveCriticalSection(&ProgressLock);
}

const wchar_t* GuiQuestion() { return Question; }

void GuiAnswerQuestion(GuiAnswer answer) {
    Answer = answer;
    SetEvent(Answered);
}

// ---- the console services, on the driver's thread -----------------------

void DosDisplayChar(uint8_t c) {
    if (TakeComment(Glyph(c))) return;
    OnEvent(TranscriptByte(Line, c));
}

#ifdef SFX_EXTENSION_RECORDS
// A window has no error stream: what a script must see stays in it.
void DosConsoleToErrors(uint8_t) {}
void DosConsoleCopyLine() {}

void DosDisplayUtf8(const uint8_t* text, uint16_t length) {
    // A byte that starts no character is U+FFFD, as a console shows it.
    for (uint16_t i = 0; i < length;) {
        uint16_t used = 1;
        uint32_t code = Utf8DisplayedCode(text + i, static_cast<uint32_t>(length - i), &used);
        i = static_cast<uint16_t>(i + used);
        wchar_t units[2] = {static_cast<wchar_t>(code), 0};
        uint8_t count = 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            units[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
            units[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
            count = 2;
        }
        for (uint8_t k = 0; k < count; ++k)
            if (!TakeComment(units[k])) TranscriptUnit(Line, units[k]);
    }
}
#endif

int16_t DosReadKey() {
    uint8_t key = 'N';
    if (AnswerForAll) {
        key = AnswerForAll;
    } else if (Window) {
        TranscriptQuestionSubject(Line, Question, sizeof Question / sizeof Question[0]);
        PostMessageW(Window, GuiMessageQuestion, 0, 0);
        WaitForSingleObject(Answered, INFINITE);
        key = Answer == GuiAnswer::Yes || Answer == GuiAnswer::YesToAll ? 'Y' : 'N';
        if (Answer == GuiAnswer::YesToAll || Answer == GuiAnswer::NoToAll) AnswerForAll = key;
    } else {
        // Nobody to ask: the end of the keys, which answers No.
        Line.asked = true;
        return -1;
    }
    TranscriptByte(Line, key);
    Line.asked = true;
    return key;
}

[[noreturn]] void DosTerminate(uint8_t code) {
    // A line the driver left open is ended as it stands.
    if (!Line.ended && Line.length) OnEvent(TranscriptByte(Line, '\n'));
    if (Phase == GuiPhase::Survey) SurveyEnd = Driver.MarkPosition;
    WinCloseFiles();
#ifdef SFX_INSTALLER
    // An installer's program ran: the stub ends with its whole exit code.
    const DWORD status = WinExitCodeFor(code);
#else
    const DWORD status = code;
#endif
    if (Window) PostMessageW(Window, GuiMessageDone, status, 0);
    ExitThread(status);
}

void WinPrintText(const char* text) {
    while (*text) DosDisplayChar(static_cast<uint8_t>(*text++));
}

// No console: the window's Cancel does what Ctrl-C does.
void WinInstallCtrlHandler() {}

#ifdef SFX_INSTALLER
// No console to hand over to the maker's program: it opens its own.
void WinHandConsoleOver() {}
#endif
