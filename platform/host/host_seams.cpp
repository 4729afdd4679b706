#include "platform/host/host_seams.h"
#include "platform/host/host_paths.h"

#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <sstream>
#include <vector>

#include "platform/host/host_platform.h"

extern char** environ;

namespace {

// A rule is one of three kinds: interrupt set, shortWrite set, or neither, in which case the call
// fails with code.
struct Rule {
    HostService service;
    uint32_t nth;
    uint16_t code;
    bool shortWrite;
    uint16_t stored;
    bool interrupt;  // the user presses Ctrl-C as this call begins
};

std::vector<Rule> Rules;
uint32_t Calls[ServiceCount];
bool UseSeamKeys;
std::string Keys;
size_t KeyPosition;
bool Capture;
std::string Console;
int Version = 5;
jmp_buf* TerminateJump;
int TerminateCode;

// Indexed by HostService, so the order must match the enumeration: ConfigureFailures turns the
// index found here straight into a service.
const char* const ServiceNames[ServiceCount] = {
    "read", "write", "open", "create", "close", "seek", "delete",
    "rename", "mkdir", "findfirst", "setdate", "allocate", "resize",
};

}  // namespace

bool HookFail(HostService service, uint16_t* code) {
    // Counted before any rule is looked at, so failed calls count too and the first call is 1.
    const uint32_t n = ++Calls[service];
    for (const Rule& r : Rules) {
        // The scan goes on after the signal, so a later rule for the same call can still make it
        // fail.
        if (r.service == service && r.nth == n && r.interrupt) raise(SIGINT);
        if (r.service == service && r.nth == n && !r.shortWrite && !r.interrupt) {
            *code = r.code;
            return true;
        }
    }
    return false;
}

// Compares with the write counter as HookFail left it, so it must run after HookFail for the same
// write. A rule storing 10 cuts a write of 512 to 10 but leaves one of 4 alone.
uint16_t HookWriteCount(uint16_t count) {
    for (const Rule& r : Rules)
        if (r.shortWrite && r.nth == Calls[ServiceWrite] && r.stored < count) return r.stored;
    return count;
}

bool HookKey(int16_t* key) {
    // Once the keys run out this still returns true, with -1 as the key. The cast keeps bytes from
    // 0x80 up positive, distinct from that end mark.
    if (!UseSeamKeys) return false;
    *key = KeyPosition < Keys.size() ? static_cast<uint8_t>(Keys[KeyPosition++]) : -1;
    return true;
}

bool HookConsole(uint8_t c) {
    if (!Capture) return false;
    Console.push_back(static_cast<char>(c));
    return true;
}

uint8_t HookVersion(uint8_t) { return static_cast<uint8_t>(Version); }

bool HookInstallerAllowed() { return getenv("SFX_SEAM_INSTALLER") != nullptr; }

void HookTerminate(uint8_t code) {
    if (!TerminateJump) return;
    TerminateCode = code;
    // Drops the frames between here and RunProgram without unwinding, so none of them may hold an
    // object that needs its destructor. The exit code travels in TerminateCode because longjmp
    // turns a 0 into 1.
    longjmp(*TerminateJump, 1);
}

namespace seam {

void Reset() {
    // In process there is no main: the environment is the test's own.
    HostSetEnvironment(environ);
    HostCloseAllHandles();
    HostConfineBelow(nullptr);
    HostUseLongNames(false);
    HostResetMemory(HostDefaultProgramParagraphs);
    HostSetCommandTail(nullptr, 0);
    HostResetKeys();
    Rules.clear();
    for (auto& c : Calls) c = 0;
    UseSeamKeys = true;
    Keys.clear();
    KeyPosition = 0;
    Capture = true;
    Console.clear();
    Version = 5;
}

void SetCommandTail(const std::string& tail) {
    HostSetCommandTail(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
}

void SetKeys(const std::string& keys) {
    UseSeamKeys = true;
    Keys = keys;
    KeyPosition = 0;
}

void SetDosVersion(uint8_t major) { Version = major; }
void SetProgramParagraphs(uint16_t paragraphs) { HostResetMemory(paragraphs); }
void SetProgramPath(const std::string& path) { HostSetProgramPath(path.c_str()); }

void FailCall(HostService service, uint32_t nth, uint16_t code) {
    Rules.push_back(Rule{service, nth, code, false, 0, false});
}

void ShortWrite(uint32_t nth, uint16_t stored) {
    Rules.push_back(Rule{ServiceWrite, nth, 0, true, stored, false});
}

uint32_t CallCount(HostService service) { return Calls[service]; }
const std::string& ConsoleBytes() { return Console; }
void ClearConsole() { Console.clear(); }

int RunProgram(void (*entry)()) {
    jmp_buf jump;
    // The buffer lives in this frame, so the pointer is cleared on both ways out.
    TerminateJump = &jump;
    if (setjmp(jump) == 0) {
        entry();
        TerminateJump = nullptr;
        // Exit codes lie in 0 to 255, so -1 cannot be mistaken for one.
        return -1;  // the entry returned, which it must not
    }
    TerminateJump = nullptr;
    return TerminateCode;
}

bool ConfigureFailures(const std::string& list) {
    std::stringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty()) continue;
        const size_t a = item.find(':');
        // For "read:3:5" a is 4 and b is 6, giving the name "read", the count 3 and the action
        // "5". A missing second colon refuses the list, but rules from earlier items stay added.
        const size_t b = a == std::string::npos ? a : item.find(':', a + 1);
        if (b == std::string::npos) return false;
        const std::string name = item.substr(0, a);
        int service = -1;
        for (int i = 0; i < ServiceCount; ++i)
            if (name == ServiceNames[i]) service = i;
        if (service < 0) return false;
        char* end = nullptr;
        const unsigned long nth = strtoul(item.c_str() + a + 1, &end, 10);
        // The number must fill the whole space between the colons, and 0 is refused because
        // counting starts at 1.
        if (end != item.c_str() + b || nth == 0) return false;
        const std::string what = item.substr(b + 1);
        if (what == "interrupt") {
            Rules.push_back(Rule{static_cast<HostService>(service), static_cast<uint32_t>(nth), 0, false, 0, true});
        } else if (what.rfind("short=", 0) == 0) {
            if (service != ServiceWrite) return false;
            ShortWrite(static_cast<uint32_t>(nth), static_cast<uint16_t>(strtoul(what.c_str() + 6, nullptr, 10)));
        } else {
            const unsigned long code = strtoul(what.c_str(), &end, 10);
            if (*end || code == 0 || code > 0xFFFF) return false;
            FailCall(static_cast<HostService>(service), static_cast<uint32_t>(nth), static_cast<uint16_t>(code));
        }
    }
    return true;
}

bool ConfigureFromEnvironment() {
    UseSeamKeys = false;
    Capture = false;
    if (const char* v = getenv("SFX_SEAM_VERSION")) Version = atoi(v);
    // Base 0 accepts hexadecimal as well: 0x3080 is the same as 12416.
    if (const char* v = getenv("SFX_SEAM_PARAGRAPHS")) HostResetMemory(static_cast<uint16_t>(strtoul(v, nullptr, 0)));
    if (const char* v = getenv("SFX_SEAM_FAIL")) {
        if (!ConfigureFailures(v)) {
            fprintf(stderr, "SFX_SEAM_FAIL: cannot read '%s'\n", v);
            return false;
        }
    }
    return true;
}

}  // namespace seam
