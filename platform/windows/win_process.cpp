#include "platform/windows/win_process.h"

#include <windows.h>

#ifdef SFX_INSTALLER

#include "platform/windows/win_arguments.h"

namespace {

constexpr uint32_t LineLimit = 32767;  // what CreateProcessW takes
wchar_t Line[LineLimit + 1];
char Words[3 * LineLimit + 1];
volatile bool Running;

bool IsBatch(const wchar_t* name) {
    uint32_t n = 0;
    while (name[n]) ++n;
    if (n < 4 || name[n - 4] != L'.') return false;
    wchar_t e[3];
    for (int i = 0; i < 3; ++i) e[i] = static_cast<wchar_t>(name[n - 3 + i] | 0x20);
    return (e[0] == L'b' && e[1] == L'a' && e[2] == L't') || (e[0] == L'c' && e[1] == L'm' && e[2] == L'd');
}

ProgramStart FromError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ProgramNotThere;
    case ERROR_ACCESS_DENIED: return ProgramNotExecutable;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH: return ProgramUnknownFormat;
    case ERROR_FILENAME_EXCED_RANGE: return ProgramTooLong;
    default: return ProgramStartFailed;
    }
}

}  // namespace

bool WinProgramRunning() { return Running; }

bool WinJoinWords(const uint8_t* words, uint16_t length, uint16_t skip, bool forShell, char* out, uint32_t capacity) {
    uint32_t n = 0;
    uint16_t index = 0;
    for (uint16_t at = 0; at < length; ++index) {
        uint16_t end = at;
        while (end < length && words[end]) ++end;
        if (index >= skip) {
            for (uint16_t i = at; forShell && i < end; ++i) {
                const uint8_t c = words[i];
                if (c == '%' || c == '!' || c == '^' || c == '&' || c == '|' || c == '<' || c == '>' || c == '"' ||
                    c == '\r' || c == '\n')
                    return false;
            }
            if (n + 1 >= capacity) return false;
            out[n++] = ' ';
            const uint32_t q = WinQuoteWord(reinterpret_cast<const char*>(words + at), end - at, out + n, capacity - n);
            if (q == 0) return false;
            n += q;
        }
        at = static_cast<uint16_t>(end + 1);
    }
    if (n >= capacity) return false;
    out[n] = 0;
    return true;
}

ProgramStart WinRunProgram(const wchar_t* program, const wchar_t* folder, const uint8_t* words, uint16_t length,
                           uint16_t skip, const wchar_t* extra, uint32_t* status) {
    *status = 0;
    const bool batch = IsBatch(program);
    if (!WinJoinWords(words, length, skip, batch, Words, sizeof Words))
        return batch ? ProgramWordsForShell : ProgramTooLong;
    // cmd /s /c "..." runs the text between the outer quotes as it stands.
    uint32_t n = 0;
    const wchar_t* lead = batch ? L"cmd.exe /d /s /c \"" : L"";
    for (; lead[n]; ++n) Line[n] = lead[n];
    uint32_t programLength = 0;
    while (program[programLength]) ++programLength;
    n += WinQuoteWord(program, programLength, Line + n, LineLimit - n);
    const int w = MultiByteToWideChar(CP_UTF8, 0, Words, -1, Line + n, static_cast<int>(LineLimit - n));
    if (w <= 0) return ProgramTooLong;
    n += static_cast<uint32_t>(w) - 1;
    while (extra && (*extra == L' ' || *extra == L'\t')) ++extra;
    if (extra && extra[0] && n < LineLimit) Line[n++] = L' ';
    for (uint32_t i = 0; extra && extra[i] && n < LineLimit; ++i) Line[n++] = extra[i];
    if (batch && n < LineLimit) Line[n++] = L'"';
    if (n >= LineLimit) return ProgramTooLong;
    Line[n] = 0;
    static wchar_t shell[MAX_PATH];
    const DWORD s = GetEnvironmentVariableW(L"ComSpec", shell, MAX_PATH);
    if (batch && (s == 0 || s >= MAX_PATH)) return ProgramStartFailed;

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // Every process the program starts joins its job; the job's port says
    // when the last of them has ended. One that means to outlive the
    // program may break away (CREATE_BREAKAWAY_FROM_JOB).
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{job, port};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    const bool watched = job && port &&
                         SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &link, sizeof link) &&
                         SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    Running = true;
    ProgramStart result = ProgramRan;
    if (!CreateProcessW(batch ? shell : program, Line, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, folder, &si,
                        &pi)) {
        result = FromError(GetLastError());
    } else {
        const bool inJob = watched && AssignProcessToJobObject(job, pi.hProcess);
        ResumeThread(pi.hThread);
        CloseHandle(pi.hThread);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        *status = code;
        DWORD message;
        ULONG_PTR key;
        LPOVERLAPPED data;
        while (inJob && GetQueuedCompletionStatus(port, &message, &key, &data, INFINITE) &&
               message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
        }
    }
    Running = false;
    if (port) CloseHandle(port);
    if (job) CloseHandle(job);
    return result;
}
#endif
