// sfxtool: create, list, test and extract self-extracting files.
#include <CLI/CLI.hpp>

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/exit_status.h"
#include "tools/tool_create.h"
#include "tools/tool_extract.h"
#include "tools/tool_list.h"

#ifndef SFX_VERSION
// Fallback for a build that does not define it. It has to be a string literal, since main joins it
// to "sfxtool " by placing the two side by side.
#define SFX_VERSION "0.0.0"
#endif

namespace {

// Every command and its alias. The list has to match the names and aliases that main registers: a
// command added there but not here would be refused before the parser sees it.
const char* const Commands[] = {"create", "c", "list", "l", "test", "t", "extract", "x"};

// A first word that is neither an option nor a command is named, with the
// way to the list of commands.
bool UnknownCommand(int argc, char** argv) {
    // With no word at all, the parser reports the lacking command; a leading '-' leaves --help,
    // --version and mistyped options to it as well. An empty first word is not let through, and is
    // named as unknown.
    if (argc < 2 || argv[1][0] == '-') return false;
    for (const char* c : Commands)
        if (std::strcmp(argv[1], c) == 0) return false;
    std::cerr << "sfxtool: unknown command '" << argv[1] << "'; the commands are create, list, test and "
                 "extract (see 'sfxtool --help')\n";
    return true;
}

// The parser's words for what it shows, as a person would put them.
void PlainLabels(CLI::App& app) {
    // The formatter comes as a shared pointer, so what is set through f changes app's own help and
    // needs no setting back.
    auto f = app.get_formatter();
    f->label("REQUIRED", "(required)");
    // An empty label drops the type word from the help, so a plain string option shows only its
    // names. Options that want a word there set their own type_name, as --dir does with DIR.
    f->label("TEXT", "");
    f->label("TEXT:FILE", "");
    f->label("UINT", "N");
    f->label("INT", "N");
    f->label("Positionals", "Arguments");
    f->label("Excludes", "not with");
    f->label("SUBCOMMAND", "COMMAND");
    f->label("Subcommands", "Commands");
    f->column_width(34);
}

}  // namespace

int main(int argc, char** argv) {
    if (UnknownCommand(argc, argv)) return sfx::ExitUsage;
    // create's threads share one heap, so what it keeps is the most they
    // held at once (which the limit on held input bounds), not each
    // thread's own largest member; buffers from 8 MiB on are mapped and
    // given back when freed, smaller ones are reused from member to member
    // without being given back and faulted in again.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 8 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    CLI::App app{"sfxtool: create, list, test and extract self-extracting files"};
    PlainLabels(app);
    app.set_version_flag("--version", "sfxtool " SFX_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 all well; 1 a member failed its check, was not extracted, or the archive is "
        "damaged; 2 bad command line; 3 a file could not be read or written, or create refused its input.");

    sfx::CreateOptions create;
    auto* c = app.add_subcommand("create", "make a self-extracting file from files and directories");
    c->alias("c");
    c->add_option("OUT", create.output, "the self-extracting file to write")->required();
    c->add_option("PATH", create.inputs, "files, and with -r directories, to store")->required();
    c->add_option("-m,--method", create.method,
                  "auto (smallest of methods 10 and 11, stored when nothing helps), 2, 10, 11, or lzma (14: "
                  "LZMA in solid groups, for the Linux and Windows stubs only)")
        ->capture_default_str()
        ->check(CLI::IsMember({"auto", "2", "10", "11", "lzma", "14"}));
    std::string solidText;
    auto* solid = c->add_option("--solid", solidText,
                                "-m lzma: members share one stream in groups of up to SIZE bytes of input (K, M, G: "
                                "KiB, MiB, GiB; 0: a stream per member; default a quarter of the input, 32M to 128M)")
                      ->expected(0, 1)
                      ->type_name("[=SIZE]");
    c->add_flag("--smallest", create.smallest, "the smallest file: -m lzma with its solid groups (no DOS stub)");
    c->add_flag("--best", create.best,
                "method 11 at its best level: smaller, many times slower; with -m auto every method is tried");
    c->add_flag("-r,--recurse", create.recurse,
                "take in directories: their files, folders (empty ones too) and links, with stored paths");
    c->add_flag("--flat", create.flat,
                "with -r, do not mark the archive as a tree: the Linux and Windows stubs then restore its "
                "folders only with /P, as DOS does");
    c->add_flag("-L,--follow-links", create.followLinks,
                "store what symbolic links point at in place of the links (default: links as links)");
    auto* ct = c->add_option("-c,--comment", create.comment,
                             "archive comment, shown before extraction (escapes \\n \\r \\t \\\\)")
                   ->type_name("TEXT");
    c->add_option("--comment-file", create.commentFile, "archive comment from a file, bytes as they stand")
        ->type_name("FILE")
        ->excludes(ct);
    c->add_option("--member-comments", create.memberComments,
                  "file of lines PATH<TAB>COMMENT (escapes \\n \\r \\t \\\\) giving members their comments");
    c->add_option("--stub", create.stub,
                  "stub image: a file; 'linux-x86-64' or 'linux-arm64' for the Linux stubs, 'dos' for "
                  "sfxstub.exe, 'windows-x64' or 'windows-x86' for sfxstub-win64.exe or sfxstub-win32.exe, "
                  "'windows-gui-x64' or 'windows-gui-x86' for the windowed sfxstub-wingui64.exe or "
                  "sfxstub-wingui32.exe, "
                  "'dos+windows' for one file made of sfxstub.exe and sfxstub-win32.exe, all found beside "
                  "sfxtool; 'none' for a bare archive (default: the Linux stub of this machine's processor)");
    c->add_option("--title", create.title, "title of the windowed Windows stubs' windows (UTF-8; default: the file's name)")
        ->type_name("TEXT");
    c->add_option("--default-dir", create.defaultDir,
                  "folder the windowed Windows stubs offer to extract to; %NAME% variables are expanded there, "
                  "e.g. %ProgramFiles%\\App (default: the folder the file is in)")
        ->type_name("DIR");
    c->add_option("--icon", create.icon, "a Windows stub's icon, from an .ico file (default: the stub's own)")
        ->type_name("FILE.ico");
    c->add_option("--version-info", create.versionInfo,
                  "a Windows stub's version information, KEY=VALUE, again for each key: ProductName, "
                  "FileDescription, CompanyName, LegalCopyright, ProductVersion, FileVersion (a.b.c.d)")
        ->type_name("KEY=VALUE")
        ->take_all()
        ->allow_extra_args(false);
    c->add_option("--name", create.ownName, "8.3 name stored in the stub (default: OUT's name in 8.3 form)");
    c->add_option("-j,--jobs", create.jobs, "threads packing members (default: one per processor); the bar and the writing take none");
    c->add_flag("-q,--quiet", create.quiet, "no listing of the members");
    c->add_flag("-f,--force", create.force, "replace OUT when it exists (a symbolic link: the link, not its target)");
    c->add_flag("--raw-comment", create.rawComment, "comments' line ends as given (default: LF alone becomes CR LF)");
    c->add_option("--run", create.run,
                  "an installer: the member to run once everything is extracted, and its words, split as a "
                  "shell splits them (nothing is expanded): 'setup.sh --quiet \"My App\"'")
        ->type_name("'PROGRAM [WORD...]'");
    c->add_flag("--temp", create.temp,
                "an installer: with no destination given, unpack into a new private temporary folder, "
                "removed after the run");
    c->add_flag("--dos-only", create.dosOnly,
                "no extension records (original names, modes, exact times, CRC-32): the bytes of builders without them");

    const char* const nameHelp =
        "members to take: patterns (* ? [..]) matched against stored path and name, any case; "
        "default every member";
    const char* const excludeHelp = "members to leave out, patterns as for NAME";

    sfx::ListOptions list;
    auto* l = app.add_subcommand("list", "show the members, comments and damage of a self-extracting file");
    l->alias("l");
    l->add_option("FILE", list.archive, "self-extracting file or bare archive")->required();
    l->add_option("NAME", list.select.include, nameHelp);
    l->add_option("-x,--exclude", list.select.exclude, excludeHelp)->type_name("NAME");
    l->add_flag("--json", list.json, "machine-readable listing");
    bool listQuiet = false;
    l->add_flag("-q,--quiet", listQuiet, "accepted for symmetry; the listing is the output");

    sfx::TestOptions test;
    auto* t = app.add_subcommand("test", "expand the members in memory and check their CRCs");
    t->alias("t");
    t->add_option("FILE", test.archive, "self-extracting file or bare archive")->required();
    t->add_option("NAME", test.select.include, nameHelp);
    t->add_option("-x,--exclude", test.select.exclude, excludeHelp)->type_name("NAME");
    t->add_flag("-q,--quiet", test.quiet, "report only failures");
    t->add_flag("-v,--verbose", test.verbose, "each member's method and ratio, and the time taken");

    sfx::ExtractOptions extract;
    bool overwrite = false, skip = false, junkPaths = false, keepPaths = false;
    auto* x = app.add_subcommand("extract", "write the members to files (below their stored folders), "
                                            "without questions");
    x->alias("x");
    x->add_option("FILE", extract.archive, "self-extracting file or bare archive")->required();
    x->add_option("NAME", extract.select.include, nameHelp);
    x->add_option("-x,--exclude", extract.select.exclude, excludeHelp)->type_name("NAME");
    x->add_option("-d,--dir", extract.dir, "destination directory (made when missing; default: here)")
        ->type_name("DIR");
    auto* ow = x->add_flag("--overwrite", overwrite, "replace existing files (only by verified members)");
    x->add_flag("--skip-existing", skip, "leave existing files alone")->excludes(ow);
    auto* jp = x->add_flag("-j,--junk-paths", junkPaths, "every member into DIR itself, stored folders left out");
    x->add_flag("--paths", keepPaths, "restore the stored folders (the default)")->excludes(jp);
    x->add_flag("-p,--pipe", extract.pipe, "the members' bytes to standard output, nothing else there; no files");
    x->add_flag("-q,--quiet", extract.quiet, "report only failures");
    x->add_flag("-v,--verbose", extract.verbose, "each member's method and ratio, and the time taken");

    for (CLI::App* sub : {c, l, t, x}) sub->group("Commands");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e) == 0 ? sfx::ExitOk : sfx::ExitUsage;
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e) == 0 ? sfx::ExitOk : sfx::ExitUsage;
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e) == 0 ? sfx::ExitOk : sfx::ExitUsage;
    } catch (const CLI::ParseError& e) {
        // One style for every error line: "sfxtool: ", then what is wrong.
        std::string what = e.what();
        if (what == "A subcommand is required") what = "a command is required: create, list, test or extract";
        std::cerr << "sfxtool: " << what << "\n(see 'sfxtool --help')\n";
        return sfx::ExitUsage;
    }

    if (c->parsed() && solid->count()) {
        // --solid alone: the default groups; --solid=SIZE: groups of SIZE.
        if (solidText.empty()) {
            create.smallest = true;
        } else {
            const auto size = sfx::ParseByteCount(solidText);
            if (!size) {
                std::cerr << "sfxtool: --solid=" << solidText << ": expected a size such as 0, 500K, 32M or 1G\n"
                          << "(see 'sfxtool --help')\n";
                return sfx::ExitUsage;
            }
            create.solid = *size;
        }
    }
    // What a command printed must have reached its reader: a full device or
    // a closed pipe is a failure (3), not a listing that ends with 0.
    auto written = [](int status) {
        std::cout.flush();
        if (std::cout) return status;
        std::cerr << "sfxtool: standard output: write failed\n";
        return std::max(status, static_cast<int>(sfx::ExitFailure));
    };
    if (c->parsed()) {
        // Reproducible builds: no stored time later than SOURCE_DATE_EPOCH.
        if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
            char* end = nullptr;
            errno = 0;
            const long long v = std::strtoll(epoch, &end, 10);
            if (*end || errno || v < 0) {
                std::cerr << "sfxtool: create: SOURCE_DATE_EPOCH=" << epoch
                          << ": expected a number of seconds since 1970\n";
                return sfx::ExitUsage;
            }
            create.timeLimit = v;
        }
        return written(sfx::RunCreate(create, std::cout, std::cerr));
    }
    if (l->parsed()) return written(sfx::RunList(list, std::cout, std::cerr));
    if (t->parsed()) return written(sfx::RunTest(test, std::cout, std::cerr));
    extract.existing = overwrite ? sfx::Existing::Overwrite : skip ? sfx::Existing::Skip : sfx::Existing::Refuse;
    extract.paths = !junkPaths;
    (void)keepPaths;
    return written(sfx::RunExtract(extract, std::cout, std::cerr));
}
