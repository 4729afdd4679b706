/*
 * Turns the words of a Linux command line into a HostCommand: flags for the host side, and a DOS
 * command tail built up by Append. A single loop sorts the words and stops at "--" or at the first
 * word that settles the outcome; only then is the destination judged, since it must follow the
 * switches in the tail. A destination the tail cannot carry goes out through the folder field
 * instead, and HostEnterDestination is what creates such a folder and changes into it. The usage
 * text is built in memory and sent through HostWriteText.
 */
#include "platform/host/host_arguments.h"

#include "platform/host/host_syscalls.h"
#include "platform/host/host_text.h"

namespace {

// DestDir holds 79 characters, the backslash the driver appends included.
constexpr size_t DestinationLimit = 79;
// The longest destination that is entered (PATH_MAX).
constexpr size_t HostFolderMax = 4096;

bool Is(const char* word, const char* a) { return text::Equal(word, a); }

// /W, /P, /N in either case and -w, -p, -n: the switch letter, else 0.
char SwitchLetter(const char* word) {
    // The exact length keeps folders apart from switches: /www or /opt has more than two
    // characters and falls through to the destination.
    if (text::Length(word) != 2) return 0;
    char c = word[1];
    // Only the lower-case dash forms count. -W matches neither this line nor the slash test below,
    // gives 0, and so ends as an unknown option.
    if (word[0] == '-' && (c == 'w' || c == 'p' || c == 'n')) return static_cast<char>(c - 'a' + 'A');
    if (word[0] != '/') return 0;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A two-character word such as /x also gives 0, and the caller then takes it as a folder.
    return c == 'W' || c == 'P' || c == 'N' ? c : 0;
}

// Bytes that no longer fit in tail are dropped, so repeated switches cannot write past its end.
void Append(HostCommand& c, const char* text) {
    for (const char* p = text; *p && c.tailLength < sizeof c.tail; ++p) c.tail[c.tailLength++] = static_cast<uint8_t>(*p);
}

// The problem is before, then word (quoted when asked), then after.
HostCommand Fail(HostAction action, const char* before, const char* word = "", const char* after = "") {
    HostCommand c;
    c.action = action;
    text::Builder(c.problem, sizeof c.problem).Put(before).Put(word).Put(after);
    return c;
}

}  // namespace

HostCommand HostTranslateArguments(int argc, char** argv) {
    // tail starts uninitialised; only its first tailLength bytes mean anything.
    HostCommand c;
    const char* destination = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        // For the words prog /N -- a b, i is 2 here, so programWordsAt becomes 3 and
        // programWordCount 2. With nothing after "--" the count is 0 and the index equals argc.
        if (Is(word, "--")) {
            c.programWordsAt = i + 1;
            c.programWordCount = argc - i - 1;
            break;
        }
        if (Is(word, "--no-run")) {
            c.noRun = true;
            continue;
        }
        if (Is(word, "--keep")) {
            c.keep = true;
            continue;
        }
        if (Is(word, "--salvage")) {
            c.salvage = true;
            continue;
        }
        if (Is(word, "-q") || Is(word, "--quiet")) {
            c.quiet = true;
            continue;
        }
        if (Is(word, "--progress")) {
            c.progress = true;
            continue;
        }
        // Fail starts from a fresh HostCommand, so the flags and tail gathered so far are
        // discarded, and later words are not looked at. A mistake earlier on the line wins over
        // --help.
        if (Is(word, "-h") || Is(word, "--help")) return Fail(HostAction::Help, "");
        if (Is(word, "--version")) return Fail(HostAction::Version, "");
        if (Is(word, "--list")) {
            // No return here: later words are still checked, and of --list and --test the last one
            // given holds.
            c.action = HostAction::List;
            continue;
        }
        if (Is(word, "--test")) {
            c.action = HostAction::Test;
            continue;
        }
        if (Is(word, "-j") || Is(word, "--junk-paths")) {
            Append(c, " /J");
            continue;
        }
        // Must come before the test for a leading '-', which would reject -w, -p and -n as
        // unknown.
        if (const char letter = SwitchLetter(word)) {
            const char text[] = {' ', '/', letter, 0};
            Append(c, text);
            continue;
        }
        if (word[0] == '-') return Fail(HostAction::Misuse, "unknown option '", word, "'");
        // An empty word is what an unset variable gives ("$DEST"): the
        // current folder is not what was meant.
        if (!*word) return Fail(HostAction::Misuse, "the destination is an empty word");
        if (destination) return Fail(HostAction::Misuse, "one destination only, not also '", word, "'");
        destination = word;
    }
    // The walk's other actions ask nothing.
    if (c.action != HostAction::Extract) Append(c, " /N");
    if (!destination) return c;

    const size_t length = text::Length(destination);
    bool carried = length > 0;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and count
        // as control bytes.
        const unsigned char b = static_cast<unsigned char>(destination[i]);
        if (b <= 0x20 || b == 0x7F) carried = false;
    }
    const char last = length ? destination[length - 1] : 0;
    const bool ends = last == '/' || last == '\\' || last == ':';
    // Leaves room for the backslash still to be appended: 78 characters without a closing
    // separator fit (78 + 1 = 79), 79 do not, but 79 that end in '/' do.
    if (length + (ends ? 0 : 1) > DestinationLimit) carried = false;
    if (!carried) {
        // Points into argv and is not copied, so argv must outlive the command. The slashes stay
        // as typed, and the tail holds switches only.
        if (length > 0) c.folder = destination;
        return c;
    }
    Append(c, " ");
    for (size_t i = 0; i < length; ++i) {
        // out/sub enters the tail as out\sub.
        const char one[] = {destination[i] == '/' ? '\\' : destination[i], 0};
        Append(c, one);
    }
    return c;
}

void HostPrintUsage(int fd, const char* program) {
    const char* base = text::FindLast(program, '/');
    base = base ? base + 1 : program;
    static char usage[2048 + 3 * 256];
    text::Builder b(usage, sizeof usage);
    b.Put("Usage: ").Put(base).Put(" [/W] [/P] [/N] [--no-run] [--keep] [DIR] [-- WORD...]\n"
        "       ").Put(base).Put(" --list | --test | --help | --version\n"
        "\n"
        "Unpacks every member of the archive behind this program into DIR (made\n"
        "when missing), or into the current directory.\n"
        "\n"
        "  /W, -w     overwrite existing files without asking\n"
        "  /P, -p     restore the stored folders of the members (an archive made\n"
        "             of a tree restores them unasked)\n"
        "  -j, --junk-paths  every member into DIR itself, its folders left out\n"
        "  /N, -n     no \"Continue?\" question after the archive comment\n"
        "  --no-run   an installer: extract only, and show the command it would run\n"
        "  --keep     an installer: keep its temporary folder and show where it is\n"
        "  -- WORD... an installer: the words after -- go to its program\n"
        "  --list     list the members; nothing is written\n"
        "  --test     check every member against its CRC; nothing is written\n"
        "  -q, --quiet  nothing but errors (no comments, no lines for members that\n"
        "             come out whole)\n"
        "  --progress the progress bar even when output is not a terminal\n"
        "  --salvage  extract what can be read of an archive that is cut short\n"
        "             or damaged (without it such an archive is refused whole)\n"
        "  -h, --help this text\n"
        "  --version  the version\n"
        "\n"
        "Any other word that begins with / is a folder: /opt/app is the folder\n"
        "/opt/app, not a switch. A / inside DIR separates folders; DIR may be of\n"
        "any length and hold blanks. Answers to the questions are single keys\n"
        "on a terminal, or bytes read from standard input; when the input ends,\n"
        "the answer is No. A DIR that begins with - is written ./-DIR.\n"
        "\n"
        "An installer runs the program it names once every member is extracted,\n"
        "in DIR (or, when it asks for one and no DIR is given, in a new private\n"
        "folder under $TMPDIR or /tmp, removed afterwards). Its exit status is\n"
        "then this program's; a program killed by signal N gives 128+N, one that\n"
        "cannot be started 126 (127: not there). It never runs when a member was\n"
        "not extracted.\n"
        "\n"
        "Exit status: 0 all well (also after a declined overwrite or No at\n"
        "\"Continue?\"); 1 a member not extracted (damaged, refused as unsafe,\n"
        "not opened, of a method not supported) or a destination refused;\n"
        "2 a bad command line, or not enough memory; 7 a disk error.\n"
        "\n"
        "Example: ").Put(base).Put(" /N -p /opt/app\n");
    HostWriteText(fd, usage);
}

bool HostEnterDestination(const char* folder) {
    static char path[HostFolderMax];
    const size_t n = text::Length(folder);
    // One byte is kept for the terminator, so a folder of 4096 characters or more is refused
    // rather than cut.
    if (n >= sizeof path) return false;
    text::Copy(path, folder, n + 1);
    // Each folder on the way, as the stub makes the folders of a member.
    for (size_t i = 1; i < n; ++i) {
        // Cuts the path at each slash in turn: /opt/app makes /opt first, then the full path after
        // the loop. Starting at 1 skips a leading slash, which would leave an empty name.
        if (path[i] != '/') continue;
        path[i] = 0;
        sys::MakeDirectoryAt(AT_FDCWD, path, 0777);
        path[i] = '/';
    }
    sys::MakeDirectoryAt(AT_FDCWD, path, 0777);
    // The results of the folder calls are ignored, since a folder that already exists makes them
    // fail too; only entering the last one decides.
    return sys::ChangeDirectory(path) == 0;
}

void HostWriteText(int fd, const char* s) {
    for (size_t n = text::Length(s); n > 0;) {
        const long w = sys::Write(fd, s, n);
        // An interrupted write is repeated. Any other error, or a write of nothing, ends the
        // output silently; going on after 0 could loop forever.
        if (w == -sys::EINTR) continue;
        if (w <= 0) return;
        // A write may take only part of the text, so the rest is sent on the next pass.
        s += w;
        n -= static_cast<size_t>(w);
    }
}
