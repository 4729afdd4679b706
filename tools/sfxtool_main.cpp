// sfxtool: create, list, test and extract self-extracting files.
#include <CLI/CLI.hpp>

#include <iostream>

#include "tools/exit_status.h"
#include "tools/tool_create.h"
#include "tools/tool_extract.h"
#include "tools/tool_list.h"

#ifndef SFX_VERSION
#define SFX_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    CLI::App app{"sfxtool: create, list, test and extract self-extracting files"};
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
    c->add_option("-m,--method", create.method, "auto (smallest of all, stored when nothing helps), 2, 10 or 11")
        ->capture_default_str()
        ->check(CLI::IsMember({"auto", "2", "10", "11"}));
    c->add_flag("-r,--recurse", create.recurse, "take in directories: their files, with stored paths");
    auto* ct = c->add_option("-c,--comment", create.comment, "archive comment, shown before extraction");
    c->add_option("--comment-file", create.commentFile, "archive comment from a file, bytes as they stand")
        ->excludes(ct);
    c->add_option("--member-comments", create.memberComments,
                  "file of lines PATH<TAB>COMMENT (escapes \\n \\r \\t \\\\) giving members their comments");
    c->add_option("--stub", create.stub,
                  "stub image: a file, 'dos' for sfxstub.exe beside sfxtool, 'windows-x64' or 'windows-x86' for "
                  "sfxstub-win64.exe or sfxstub-win32.exe beside it, 'dos+windows' for one file made of sfxstub.exe "
                  "and sfxstub-win32.exe, 'none' for a bare archive "
                  "(default: sfxstub beside sfxtool)");
    c->add_option("--name", create.ownName, "8.3 name stored in the stub (default: OUT's name in 8.3 form)");
    c->add_option("-j,--jobs", create.jobs, "members packed at once (default: one per processor)");
    c->add_flag("-q,--quiet", create.quiet, "no listing of the members");

    std::string listFile;
    bool json = false;
    auto* l = app.add_subcommand("list", "show the members, comments and damage of a self-extracting file");
    l->alias("l");
    l->add_option("FILE", listFile, "self-extracting file or bare archive")->required()->check(CLI::ExistingFile);
    l->add_flag("--json", json, "machine-readable listing");
    bool listQuiet = false;
    l->add_flag("-q,--quiet", listQuiet, "accepted for symmetry; the listing is the output");

    std::string testFile;
    bool testQuiet = false;
    auto* t = app.add_subcommand("test", "expand every member in memory and check its CRC");
    t->alias("t");
    t->add_option("FILE", testFile, "self-extracting file or bare archive")->required()->check(CLI::ExistingFile);
    t->add_flag("-q,--quiet", testQuiet, "report only failures");

    sfx::ExtractOptions extract;
    bool overwrite = false, skip = false;
    auto* x = app.add_subcommand("extract", "write the members to files, without questions");
    x->alias("x");
    x->add_option("FILE", extract.archive, "self-extracting file or bare archive")
        ->required()
        ->check(CLI::ExistingFile);
    x->add_option("-d,--dir", extract.dir, "destination directory (made when missing)")->capture_default_str();
    auto* ow = x->add_flag("--overwrite", overwrite, "replace existing files (only by verified members)");
    x->add_flag("--skip-existing", skip, "leave existing files alone")->excludes(ow);
    x->add_flag("--paths", extract.paths, "restore the stored directory paths");
    x->add_flag("-q,--quiet", extract.quiet, "report only failures");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? sfx::ExitOk : sfx::ExitUsage;
    }

    if (c->parsed()) return sfx::RunCreate(create, std::cout, std::cerr);
    if (l->parsed()) return sfx::RunList(listFile, json, std::cout, std::cerr);
    if (t->parsed()) return sfx::RunTest(testFile, testQuiet, std::cout, std::cerr);
    extract.existing = overwrite ? sfx::Existing::Overwrite : skip ? sfx::Existing::Skip : sfx::Existing::Refuse;
    return sfx::RunExtract(extract, std::cout, std::cerr);
}
