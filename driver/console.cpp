/*
 * Turns text, numbers and error codes into console characters, reads one-key answers, and keeps
 * the run's exit status. Plain text goes through PrintString one character at a time, while long
 * names and paths have printers that escape control bytes. Error reports call StartErrorLine
 * before their first character and leave their status in Driver.ExitCode. The prompts return 1 for
 * yes and 0 for no, and on extension builds Driver.InputEnded tells a typed no from input that ran
 * out.
 */
#include "driver/console.h"

#include "driver/driver_state.h"
#include "platform/dos_services.h"
#ifdef SFX_EXTENSION_RECORDS
#include "format/shown_text.h"
#endif

// The extern declaration in the header gives this array external linkage; a namespace-scope const
// would otherwise be private to this unit.
const char LineEnd[] = "\r\n";

struct ErrorEntry {
    uint8_t code;
    const char* message;
};

// Searched front to back; the entry of code 0 ends it and takes every code
// that no other entry carries.
static const ErrorEntry ErrorMessageTable[] = {
    {DosErrorInvalidDrive, "Invalid drive"},
    {100, "Disk read error"},
    {101, "Disk full or write error"},
    {0, "Disk Error"},
};

void PrintString(const char* text) {
    for (const char* p = text; *p; ++p) DosDisplayChar(static_cast<uint8_t>(*p));
}

void PrintLine(const char* text) {
    PrintString(text);
    PrintString(LineEnd);
}

void PrintShown(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == 0x1B) {
            DosDisplayChar('^');
            DosDisplayChar('[');
        } else {
            DosDisplayChar(static_cast<uint8_t>(*p));
        }
    }
}

#ifdef SFX_EXTENSION_RECORDS
void PrintLongName(const uint8_t* name, uint16_t length) {
    for (uint16_t i = 0; i < length;) {
        const ShownPiece p = NextShownPiece(name, length, i);
        // Exactly one form is shown: with escapedLength 0 the raw bytes go out and the loop below
        // does nothing.
        if (!p.escapedLength) DosDisplayUtf8(name + i, p.size);
        for (uint8_t k = 0; k < p.escapedLength; ++k) DosDisplayChar(static_cast<uint8_t>(p.escaped[k]));
        i = static_cast<uint16_t>(i + p.size);
    }
}
#endif

void FormatDecimal(uint32_t value, char* buffer) {
    uint16_t n = 0;
    do {
        // Long division by 10, one bit at a time: the quotient needs no
        // 32-bit divide instruction and no helper routine.
        uint32_t quotient = 0;
        // The remainder is below 10 before each shift, so at most 19 after it, and one subtraction
        // is enough. For 13 (binary 1101) it runs 1, 3, 6, 13; the last becomes 3 and sets the
        // quotient to 1.
        uint16_t remainder = 0;
        for (int8_t bit = 31; bit >= 0; --bit) {
            remainder = static_cast<uint16_t>((remainder << 1) | ((value >> bit) & 1u));
            quotient <<= 1;
            if (remainder >= 10) {
                remainder = static_cast<uint16_t>(remainder - 10);
                quotient |= 1u;
            }
        }
        buffer[n++] = static_cast<char>('0' + remainder);
        value = quotient;
    } while (value != 0);
    buffer[n] = 0;
    // Digits were stored lowest first, so 13 stands as "31" until this swap. Even 0 gives one
    // digit, so n - 1 cannot wrap.
    for (uint16_t i = 0, j = static_cast<uint16_t>(n - 1); i < j; ++i, --j) {
        char t = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = t;
    }
}

void PrintDecimal(uint32_t value) {
    char digits[11];
    FormatDecimal(value, digits);
    PrintString(digits);
}

#ifdef SFX_EXTENSION_RECORDS
void StartErrorLine() { DosConsoleCopyLine(); }

// Output stays switched to errors until EndInputEndedLine, so the two calls must be paired.
void StartInputEndedLine() {
    RaiseExitCode(1);
    DosConsoleToErrors(1);
    PrintString("input ended: ");
}

void EndInputEndedLine(const char* hint) {
    PrintLine(hint);
    DosConsoleToErrors(0);
}
#endif

#ifdef SFX_EXTENSION_RECORDS
uint8_t AskOverwrite() {
    PrintString(" [Y/N, A yes to all, S no to all]:");
    Driver.InputEnded = 0;
    uint8_t answer = 0;
    for (;;) {
        const int16_t key = DosReadKey();
        if (key < 0) {
            Driver.InputEnded = 1;
            break;
        }
        if (key == 'N' || key == 'n') break;
        if (key == 'S' || key == 's') {
            Driver.SkipAllExisting = 1;
            break;
        }
        // The flag makes the next test accept this same key as a yes.
        if (key == 'A' || key == 'a') Driver.OverwriteAll = 1;
        if (key == 'Y' || key == 'y' || Driver.OverwriteAll) {
            answer = 1;
            break;
        }
    }
    PrintString(LineEnd);
    return answer;
}
#endif

uint8_t AskYesNo() {
    PrintString(" [Y/N]:");
    uint8_t answer = 0;
#ifdef SFX_EXTENSION_RECORDS
    Driver.InputEnded = 0;
#endif
    for (;;) {
        int16_t key = DosReadKey();
        if (key < 0) {
            // No more keys: a closed input must not loop for ever.
#ifdef SFX_EXTENSION_RECORDS
            Driver.InputEnded = 1;
#endif
            break;
        }
        if (key == 'N' || key == 'n') break;
        if (key == 'Y' || key == 'y') {
            answer = 1;
            break;
        }
    }
    PrintString(LineEnd);
    return answer;
}

void ReportError(uint16_t code) {
    Driver.ExitCode = 7;
    // Only the low byte is looked up: 0x0165 becomes 101, "Disk full or write error".
    const uint8_t low = static_cast<uint8_t>(code);
    const ErrorEntry* e = ErrorMessageTable;
    while (e->code != low && e->code != 0) ++e;
    StartErrorLine();
    PrintLine(e->message);
}

// The order of reports does not matter: a 1 after a 7 leaves 7.
void RaiseExitCode(uint8_t value) {
    if (Driver.ExitCode < value) Driver.ExitCode = value;
}

void ReportNoMemory() {
    StartErrorLine();
    PrintLine("Insufficient Memory");
    RaiseExitCode(2);
}

int16_t CheckOpenResult(uint8_t failed, uint16_t value, const char* path) {
    if (!failed) return static_cast<int16_t>(value);
    // These codes concern this one path, so the status rises to 1 instead of 7.
    if (value <= DosErrorAccessDenied) {
        StartErrorLine();
        PrintString("Could not open ");
#ifdef SFX_EXTENSION_RECORDS
        PrintPath(path);
#else
        PrintShown(path);
#endif
        PrintString(LineEnd);
        RaiseExitCode(1);
        return -1;
    }
    ReportError(value);
    return -1;
}
