/*
 * Runs the extraction's windows from one message loop while the driver works behind the handle in
 * Driver. GuiRunWindows builds the main window and loops until Finished is set. Extract starts the
 * driver, a timer polls its progress, and messages to MainProc bring its questions and its end.
 * Ask runs a loop of its own inside such a message, and Done shows the closing box before it sets
 * Finished. State passes between the callbacks in the variables of the unnamed namespace, so they
 * serve one main window at a time.
 */
#include "platform/windows/gui_window.h"

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include "platform/windows/gui_arguments.h"
#include "platform/windows/gui_destination.h"
#include "platform/windows/gui_session.h"
#include "platform/windows/gui_text.h"
#include "platform/windows/gui_transcript.h"
#include "platform/windows/win_platform.h"

namespace {

// Starts at 100 to stay clear of IDOK, IDCANCEL, IDYES and IDNO, which the same windows use as
// control ids.
enum : int {
    IdIntro = 100,
    IdComment,
    IdFolderLabel,
    IdFolder,
    IdBrowse,
    IdMember,
    IdMemberBar,
    IdAllLabel,
    IdAllBar,
    IdTimer,
    IdQuestion,
    IdYesToAll,
    IdNoToAll,
};

// The layout at 96 dots per inch; Scale gives the screen's.
constexpr int Width = 500, Height = 420, Margin = 12;

const wchar_t MainClass[] = L"SfxStubMain";
const wchar_t QuestionClass[] = L"SfxStubQuestion";

// Prepare sets this from the screen before a window is made; Scale depends on it.
int Dpi = 96;
HFONT Font;
HINSTANCE Instance;
const GuiSetup* Setup;
HWND Main;
HANDLE Driver;
// Set once the driver is about to start and not cleared again. It turns Cancel from a plain close
// into ending the process, and blocks Extract and Browse.
bool Extracting;
uint32_t Status;
bool Finished;
// What the label and bars show now, kept so that ShowProgress can skip an unchanged state.
GuiProgress LastShown;

HWND QuestionWindow;
bool QuestionAnswered;
GuiAnswer QuestionAnswer;

// At 120 dots per inch a margin of 12 becomes 15 and the width of 500 becomes 625. Positions and
// sizes are given unscaled to Make and MakeTop, which call this themselves; scaling them before
// would apply it twice.
int Scale(int v) { return MulDiv(v, Dpi, 96); }

HWND Make(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id,
          DWORD exStyle = 0) {
    // For a child window the menu argument carries the control's id, which Item and WM_COMMAND
    // later go by.
    HWND c = CreateWindowExW(exStyle, cls, text, WS_CHILD | style, Scale(x), Scale(y), Scale(w), Scale(h), parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    return c;
}

HWND Item(int id) { return GetDlgItem(Main, id); }

// A top-level window of client size w x h, centred on the screen.
HWND MakeTop(const wchar_t* cls, const wchar_t* title, int w, int h, HWND owner) {
    RECT r = {0, 0, Scale(w), Scale(h)};
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_POPUP | WS_CLIPCHILDREN;
    // Grows the rectangle by caption and borders, so that the client area keeps the size asked
    // for. Left and top become negative, hence the differences below.
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME);
    const int fw = r.right - r.left, fh = r.bottom - r.top;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - fw) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - fh) / 2;
    return CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME, cls, title, style, x, y, fw, fh, owner,
                           nullptr, Instance, nullptr);
}

// The comment and the folder: the first stage.
void BuildMain() {
    const bool hasComment = Setup->comment[0] != 0;
    if (hasComment) {
        HWND c = Make(Main, L"EDIT", L"",
                      WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, Margin,
                      Margin, Width - 2 * Margin, 200, IdComment, WS_EX_CLIENTEDGE);
        // Zero lifts the edit control's limit to its maximum instead of forbidding text.
        SendMessageW(c, EM_LIMITTEXT, 0, 0);
        // Without the line end the driver puts behind it.
        static wchar_t comment[65536];
        uint32_t n = 0;
        // The buffer is static to keep its 65536 units off the stack. A longer comment is cut at
        // 65535, leaving one for the terminator.
        for (; Setup->comment[n] && n + 1 < sizeof comment / sizeof comment[0]; ++n) comment[n] = Setup->comment[n];
        while (n > 0 && (comment[n - 1] == L'\r' || comment[n - 1] == L'\n')) --n;
        comment[n] = 0;
        SetWindowTextW(c, comment);
    } else {
        static wchar_t intro[GuiPathMax + 128];
        GuiFormat(GuiTextId::NoComment, Setup->title, intro, sizeof intro / sizeof intro[0]);
        Make(Main, L"STATIC", intro, WS_VISIBLE, Margin, Margin, Width - 2 * Margin, 40, IdIntro);
    }
    Make(Main, L"STATIC", GuiText(GuiTextId::DestinationLabel), WS_VISIBLE, Margin, 222, Width - 2 * Margin, 18,
         IdFolderLabel);
    HWND folder = Make(Main, L"EDIT", Setup->destination, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, Margin, 242,
                       Width - 3 * Margin - 92, 24, IdFolder, WS_EX_CLIENTEDGE);
    // One less than the buffers that Browse and StartExtracting read the box into, so typed text
    // fits with its terminator.
    SendMessageW(folder, EM_LIMITTEXT, GuiPathMax - 1, 0);
    Make(Main, L"BUTTON", GuiText(GuiTextId::Browse), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, Width - Margin - 92,
         241, 92, 26, IdBrowse);
    // This label, the two bars and the label between them are made without WS_VISIBLE.
    // StartExtracting shows them when the second stage begins.
    Make(Main, L"STATIC", L"", SS_NOPREFIX | SS_PATHELLIPSIS, Margin, 282, Width - 2 * Margin, 18, IdMember);
    Make(Main, PROGRESS_CLASSW, L"", 0, Margin, 302, Width - 2 * Margin, 16, IdMemberBar);
    Make(Main, L"STATIC", GuiText(GuiTextId::AllFiles), 0, Margin, 326, Width - 2 * Margin, 18, IdAllLabel);
    Make(Main, PROGRESS_CLASSW, L"", 0, Margin, 346, Width - 2 * Margin, 16, IdAllBar);
    // The done values from GuiReadProgress are set as positions on this scale, so 500 fills half a
    // bar.
    SendMessageW(Item(IdMemberBar), PBM_SETRANGE32, 0, 1000);
    SendMessageW(Item(IdAllBar), PBM_SETRANGE32, 0, 1000);
    // The buttons are placed from the right edge: Extract covers 292 to 384 and Cancel 396 to 488,
    // which leaves a Margin between them and one at the edge.
    HWND extract = Make(Main, L"BUTTON", GuiText(GuiTextId::Extract), WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                        Width - 2 * Margin - 2 * 92, 380, 92, 28, IDOK);
    Make(Main, L"BUTTON", GuiText(GuiTextId::Cancel), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, Width - Margin - 92,
         380, 92, 28, IDCANCEL);
    SetFocus(extract);
}

void ShowProgress() {
    GuiProgress p;
    GuiReadProgress(p);
    bool same = p.memberDone == LastShown.memberDone && p.allDone == LastShown.allDone;
    // Goes on until both names have ended, so "A.T" and "A.TXT" count as different.
    for (uint16_t i = 0; same && (p.member[i] || LastShown.member[i]); ++i) same = p.member[i] == LastShown.member[i];
    // Without this the timer would redraw the label ten times a second for nothing.
    if (same) return;
    LastShown = p;
    static wchar_t label[sizeof p.member / sizeof p.member[0] + 64];
    GuiFormat(GuiTextId::Extracting, p.member, label, sizeof label / sizeof label[0]);
    SetWindowTextW(Item(IdMember), p.member[0] ? label : L"");
    SendMessageW(Item(IdMemberBar), PBM_SETPOS, p.memberDone, 0);
    SendMessageW(Item(IdAllBar), PBM_SETPOS, p.allDone, 0);
}

// Preselects the folder that stood in the box. The picker can take a selection only once it is
// initialised, and TRUE says that start points to a path and not to an item list.
int CALLBACK BrowseStarted(HWND window, UINT message, LPARAM, LPARAM start) {
    if (message == BFFM_INITIALIZED) SendMessageW(window, BFFM_SETSELECTIONW, TRUE, start);
    return 0;
}

void Browse() {
    static wchar_t folder[GuiPathMax];
    GetWindowTextW(Item(IdFolder), folder, GuiPathMax);
    BROWSEINFOW info = {};
    info.hwndOwner = Main;
    info.lpszTitle = GuiText(GuiTextId::BrowseTitle);
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseStarted;
    info.lParam = reinterpret_cast<LPARAM>(folder);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    // Null means the picker was cancelled; the folder box keeps its text.
    if (!chosen) return;
    static wchar_t path[MAX_PATH];
    if (SHGetPathFromIDListW(chosen, path)) SetWindowTextW(Item(IdFolder), path);
    // The item list belongs to the caller and is released whether or not it had a path. A choice
    // without one leaves the box as it was.
    CoTaskMemFree(chosen);
}

// Moves from the first stage to the second. Both failures return before Extracting is set, so the
// user can correct the folder and press Extract again.
void StartExtracting() {
    static wchar_t folder[GuiPathMax];
    static wchar_t text[GuiPathMax + 128];
    GetWindowTextW(Item(IdFolder), folder, GuiPathMax);
    if (folder[0] == 0) {
        MessageBoxW(Main, GuiText(GuiTextId::NameAFolder), Setup->title, MB_OK | MB_ICONWARNING);
        return;
    }
    if (!GuiEnterDestination(folder)) {
        GuiFormat(GuiTextId::NoFolder, folder, text, sizeof text / sizeof text[0]);
        MessageBoxW(Main, text, Setup->title, MB_OK | MB_ICONWARNING);
        return;
    }
    Extracting = true;
    EnableWindow(Item(IdFolder), FALSE);
    EnableWindow(Item(IdBrowse), FALSE);
    EnableWindow(Item(IDOK), FALSE);
    const int shown[] = {IdMember, IdMemberBar, IdAllLabel, IdAllBar};
    for (int id : shown) ShowWindow(Item(id), SW_SHOW);
    // Extract has just been disabled, and a disabled control that kept the focus would leave the
    // keyboard without a target.
    SetFocus(Item(IDCANCEL));
    SendMessageW(Main, DM_SETDEFID, IDCANCEL, 0);
    Driver = GuiStartDriver(GuiPhase::Extract, Setup->tail, Main);
    // Each tick reaches MainProc as WM_TIMER and makes ShowProgress read the state anew. Done
    // stops it.
    SetTimer(Main, IdTimer, 100, nullptr);
}

void Cancel() {
    if (!Extracting) {
        // Nothing was started, so this counts as success. Finished lets the loop in GuiRunWindows
        // end and destroy the window.
        Status = 0;
        Finished = true;
        return;
    }
    // As Ctrl-C at a console: nothing half written stays.
    WinRemoveFilesBeingWritten();
    // Does not return, so the files have to be dealt with before it.
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

// ---- the overwrite question ---------------------------------------------

LRESULT CALLBACK QuestionProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        switch (LOWORD(w)) {
            case IDYES: QuestionAnswer = GuiAnswer::Yes; break;
            case IdYesToAll: QuestionAnswer = GuiAnswer::YesToAll; break;
            case IdNoToAll: QuestionAnswer = GuiAnswer::NoToAll; break;
            // Takes IDNO and any id not named above, so an unexpected command never overwrites a
            // file.
            default: QuestionAnswer = GuiAnswer::No; break;
        }
        QuestionAnswered = true;
        return 0;
    }
    // Closing the box is a No. Returning 0 keeps DefWindowProcW from destroying the window, which
    // Ask does itself.
    if (message == WM_CLOSE) {
        QuestionAnswer = GuiAnswer::No;
        QuestionAnswered = true;
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// Shows the question and returns once it is answered. Main is disabled meanwhile, but its messages
// are still dispatched by the loop here, so the timer goes on updating the progress.
GuiAnswer Ask(const wchar_t* subject) {
    constexpr int W = 440, H = 150, B = 96;
    QuestionWindow = MakeTop(QuestionClass, Setup->title, W, H, Main);
    static wchar_t text[TranscriptLineMax + 128];
    GuiFormat(GuiTextId::OverwriteQuestion, subject, text, sizeof text / sizeof text[0]);
    Make(QuestionWindow, L"STATIC", text, WS_VISIBLE | SS_NOPREFIX, Margin, Margin, W - 2 * Margin, 80, IdQuestion);
    const GuiTextId labels[] = {GuiTextId::Yes, GuiTextId::No, GuiTextId::YesToAll, GuiTextId::NoToAll};
    const int ids[] = {IDYES, IDNO, IdYesToAll, IdNoToAll};
    HWND first = nullptr;
    for (int i = 0; i < 4; ++i) {
        // With W 440 and B 96 the four buttons start at 20, 124, 228 and 332. They stand 8 apart,
        // and the last ends at 428, a Margin from the edge.
        HWND b = Make(QuestionWindow, L"BUTTON", GuiText(labels[i]),
                      WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                      W - (4 - i) * (B + 8) - Margin + 8, H - Margin - 28, B, 28, ids[i]);
        if (i == 0) first = b;
    }
    SendMessageW(QuestionWindow, DM_SETDEFID, IDYES, 0);
    EnableWindow(Main, FALSE);
    ShowWindow(QuestionWindow, SW_SHOW);
    SetForegroundWindow(QuestionWindow);
    SetFocus(first);
    // Still true from an earlier question, this would end the loop before the user could answer.
    QuestionAnswered = false;
    MSG m;
    while (!QuestionAnswered && GetMessageW(&m, nullptr, 0, 0) > 0) {
        // Escape is No; the rest as a dialog takes it.
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
            QuestionAnswer = GuiAnswer::No;
            QuestionAnswered = true;
            break;
        }
        if (!IsDialogMessageW(QuestionWindow, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Has to come before DestroyWindow: with its owner still disabled, the closing box would hand
    // the activation to another program's window.
    EnableWindow(Main, TRUE);
    DestroyWindow(QuestionWindow);
    QuestionWindow = nullptr;
    SetForegroundWindow(Main);
    return QuestionAnswer;
}

// ---- the end ------------------------------------------------------------

void Done(uint32_t status) {
    KillTimer(Main, IdTimer);
    // Progress and problems are read after the driver's handle is signalled, so both are final.
    WaitForSingleObject(Driver, INFINITE);
    ShowProgress();
    Status = status;
    const wchar_t* problems = GuiProblems();
    static wchar_t text[16384 + 256];
    if (problems[0]) {
        // The limit of 256 for the heading guarantees space for the two line ends, which are
        // written unchecked, and for the problems behind them.
        uint16_t n = GuiFormat(GuiTextId::FinishedWithProblems, L"", text, 256);
        text[n++] = L'\r';
        text[n++] = L'\n';
        text[n++] = L'\r';
        text[n++] = L'\n';
        // A box taller than the screen would hide its button: the first
        // lines, and a note that more follow (the log has them all).
        constexpr uint32_t room = sizeof text / sizeof text[0];
        constexpr uint16_t ShownLines = 30;
        uint16_t lines = 0;
        uint32_t i = 0;
        // Stops behind the 30th line feed. Exactly 30 lines leave problems[i] at the terminator
        // and no note follows; a 31st brings the note, as far as there is room.
        for (; problems[i] && n + 1u < room && lines < ShownLines; ++i) {
            text[n++] = problems[i];
            if (problems[i] == L'\n') ++lines;
        }
        if (problems[i]) {
            for (const wchar_t* more = GuiText(GuiTextId::MoreProblems); *more && n + 1u < room; ++more) text[n++] = *more;
        }
        text[n] = 0;
        MessageBoxW(Main, text, Setup->title, MB_OK | MB_ICONWARNING);
    } else {
        static wchar_t folder[GuiPathMax];
        // The message names the process's current directory, not the text typed into the box.
        GetCurrentDirectoryW(GuiPathMax, folder);
        GuiFormat(GuiTextId::Finished, folder, text, sizeof text / sizeof text[0]);
        MessageBoxW(Main, text, Setup->title, MB_OK | MB_ICONINFORMATION);
    }
    // Set after the box is closed, so the main window stays up behind it.
    Finished = true;
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND:
            // Other notices, such as a change in the edit box, have a nonzero high word and go to
            // DefWindowProcW.
            if (HIWORD(w) != BN_CLICKED && HIWORD(w) != 0) break;
            // Enter and Escape arrive here as IDOK and IDCANCEL from IsDialogMessageW. Testing
            // Extracting keeps a second IDOK from starting another driver and overwriting the
            // handle in Driver.
            if (LOWORD(w) == IDOK && !Extracting) StartExtracting();
            else if (LOWORD(w) == IDCANCEL) Cancel();
            else if (LOWORD(w) == IdBrowse && !Extracting) Browse();
            return 0;
        case WM_CLOSE: Cancel(); return 0;
        case WM_TIMER: ShowProgress(); return 0;
        case GuiMessageQuestion: {
            // Brings the label up to date first, so the window behind the question does not lag by
            // a timer tick. The answer goes back once Ask has closed its box.
            ShowProgress();
            GuiAnswerQuestion(Ask(GuiQuestion()));
            return 0;
        }
        case GuiMessageDone: Done(static_cast<uint32_t>(w)); return 0;
        case WM_CTLCOLORSTATIC: break;
    }
    return DefWindowProcW(window, message, w, l);
}

void Register(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = proc;
    c.hInstance = Instance;
    c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class takes a system colour as its index plus one, since a null brush would mean no
    // background.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = name;
    c.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(1));
    RegisterClassExW(&c);
}

void Prepare() {
    // Instance doubles as the mark that this has run, so both public functions can call it freely.
    if (Instance) return;
    Instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    // Registers the progress bar's class, without which the two bars could not be created.
    InitCommonControlsEx(&controls);
    HDC screen = GetDC(nullptr);
    Dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    Font = CreateFontIndirectW(&metrics.lfMessageFont);
    Register(MainClass, MainProc);
    Register(QuestionClass, QuestionProc);
}

}  // namespace

uint32_t GuiRunWindows(const GuiSetup& setup) {
    Prepare();
    // The folder picker's newer form needs COM on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Only the address is kept, so setup and its strings have to live until this function returns.
    Setup = &setup;
    Main = MakeTop(MainClass, setup.title, Width, Height, nullptr);
    BuildMain();
    ShowWindow(Main, SW_SHOW);
    SetForegroundWindow(Main);
    MSG m;
    // Finished is tested after each dispatched message, which is how Cancel and Done end the loop
    // from inside a callback.
    while (!Finished && GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(Main, &m)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    DestroyWindow(Main);
    return Status;
}

// Works with or without GuiRunWindows. The box has no owner, so no window is disabled while it is
// up.
void GuiShowMessage(const wchar_t* title, const wchar_t* text, bool problem) {
    Prepare();
    MessageBoxW(nullptr, text, title, MB_OK | (problem ? MB_ICONWARNING : MB_ICONINFORMATION));
}
