#include "platform/host/host_console.h"

#include <stddef.h>
#include <stdint.h>

#include "format/cp437.h"
#include "platform/dos_services.h"
#include "platform/host/host_hooks.h"
#include "platform/host/host_syscalls.h"

namespace {

constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;

// Not more often than this, a bar cell or step reaches a terminal.
constexpr long ConsolePaceMilliseconds = 40;

uint8_t ConsoleBuffer[8192];
size_t ConsoleFill;
bool KeysEnded;

sys::Termios SavedTerminal;
volatile int TerminalRaw;

int8_t ConsoleOnTerminal = -1;  // not yet known
long LastFlushMilliseconds;

void WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const long w = sys::Write(fd, p, n);
        if (w < 0) {
            if (w == -sys::EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

bool ToErrors;
bool CopyLine;
int8_t CopyWanted = -1;  // not yet known

bool ConsoleIsTerminal();

// A copy of an error line is wanted where standard output is no terminal
// and the error stream is not the same file (2>&1 would show it twice).
bool CopyWantedNow() {
    if (CopyWanted < 0) {
        sys::Stat out, errors;
        const bool same = sys::StatOf(StandardOutput, &out) == 0 && sys::StatOf(2, &errors) == 0 &&
                          out.Device() == errors.Device() && out.Inode() == errors.Inode();
        CopyWanted = !ConsoleIsTerminal() && !same ? 1 : 0;
    }
    return CopyWanted == 1;
}

void ConsolePut(uint8_t b) {
    if (ToErrors) {
        WriteAll(2, &b, 1);
        return;
    }
    if (CopyLine && CopyWantedNow()) WriteAll(2, &b, 1);
    if (ConsoleFill == sizeof ConsoleBuffer) HostFlushConsole();
    ConsoleBuffer[ConsoleFill++] = b;
}

long NowMilliseconds() {
    sys::Timespec t{};
    sys::MonotonicTime(&t);
    return static_cast<long>(t.seconds * 1000 + t.nanoseconds / 1000000);
}

bool ConsoleIsTerminal() {
    if (ConsoleOnTerminal < 0) {
        sys::Termios t;
        ConsoleOnTerminal = sys::GetTerminal(StandardOutput, &t) == 0 ? 1 : 0;
    }
    return ConsoleOnTerminal == 1;
}

void FlushConsoleNow() {
    HostFlushConsole();
    LastFlushMilliseconds = NowMilliseconds();
}

}  // namespace

void HostFlushConsole() {
    WriteAll(StandardOutput, ConsoleBuffer, ConsoleFill);
    ConsoleFill = 0;
}

void HostPaceConsole() {
    if (ConsoleFill && ConsoleIsTerminal() && NowMilliseconds() - LastFlushMilliseconds >= ConsolePaceMilliseconds)
        FlushConsoleNow();
}

void HostRestoreTerminal() {
    if (TerminalRaw) {
        sys::SetTerminal(StandardInput, &SavedTerminal);
        TerminalRaw = 0;
    }
}

void HostResetKeys() { KeysEnded = false; }

bool HostConsoleIsTerminal() { return ConsoleIsTerminal(); }

void DosConsoleCopyLine() { CopyLine = true; }

void DosConsoleToErrors(uint8_t on) {
    HostFlushConsole();
    ToErrors = on != 0;
}

// UTF-8 is what the terminal takes: the bytes go out as they are.
void DosDisplayUtf8(const uint8_t* text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (!HookConsole(text[i])) ConsolePut(text[i]);
}

void DosDisplayChar(uint8_t c) {
    if (HookConsole(c)) {
        if (c == '\n') CopyLine = false;
        return;
    }
    char glyph[3];
    const uint8_t n = Cp437ToUtf8(c, glyph);
    for (uint8_t i = 0; i < n; ++i) ConsolePut(static_cast<uint8_t>(glyph[i]));
    if (c == '\n') CopyLine = false;
    if (!ConsoleIsTerminal()) return;
    if (c == '\n') FlushConsoleNow();
    else if (c == 0x08 || c == 0xDB) HostPaceConsole();
}

int16_t DosReadKey() {
    int16_t key = -1;
    if (!HookKey(&key)) {
        if (KeysEnded) {
            HostFlushConsole();
            return -1;
        }
        // Keys one at a time, before the question is shown: a key typed the
        // moment it appears must not be echoed by the terminal itself.
        if (!TerminalRaw && sys::GetTerminal(StandardInput, &SavedTerminal) == 0) {
            sys::Termios raw = SavedTerminal;
            raw.localFlags &= ~(sys::LocalCanonical | sys::LocalEcho);
            raw.controlChars[sys::CharMinimum] = 1;
            raw.controlChars[sys::CharTime] = 0;
            if (sys::SetTerminal(StandardInput, &raw) == 0) TerminalRaw = 1;
        }
        HostFlushConsole();
        uint8_t c = 0;
        long r;
        do r = sys::Read(StandardInput, &c, 1);
        while (r == -sys::EINTR);
        if (r != 1) {
            KeysEnded = true;
            return -1;
        }
        key = c;
    } else {
        HostFlushConsole();
    }
    if (key < 0) return -1;
    // A key typed at a terminal that is a control byte (the ESC of an arrow
    // key's sequence, for one) is echoed in caret form: sent raw, it would
    // move the cursor or change the screen. Keys from a pipe echo as they are.
    if (TerminalRaw && (key < 0x20 || key == 0x7F)) {
        DosDisplayChar('^');
        DosDisplayChar(static_cast<uint8_t>(key ^ 0x40));
    } else {
        DosDisplayChar(static_cast<uint8_t>(key));
    }
    return key;
}
