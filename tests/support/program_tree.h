// A tree as a program ships: links to files and to folders, relative links
// into other folders, a dangling link, a file with two names, empty
// folders, folders of modes 0700 and 0555, a path 200 folders deep, names
// with blanks and UTF-8; every entry with a time of its own (nanoseconds
// that are not whole tenths of a microsecond among them), the folders'
// set last, deepest first. The round trips through the Linux stub,
// sfxtool extract and the Windows stubs under Wine make it and compare
// what comes back with it. Header only.
#ifndef SFX_TESTS_SUPPORT_PROGRAM_TREE_H
#define SFX_TESTS_SUPPORT_PROGRAM_TREE_H

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sfxtest {

inline void StampEntry(const std::filesystem::path& p, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

inline void PutFile(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// The symbolic links of the tree, by their names below its top.
inline const std::vector<std::string>& ProgramTreeLinks() {
    static const std::vector<std::string> links = {"lib/libfoo.so", "bin/libfoo.so.1", "lib64", "dangling"};
    return links;
}

inline void MakeProgramTree(const std::filesystem::path& s) {
    namespace fs = std::filesystem;
    PutFile(s / "bin/tool", "#!/bin/sh\necho tool\n");
    fs::permissions(s / "bin/tool", fs::perms(0755));
    PutFile(s / "lib/libfoo.so.1", "ELF, as it were\n");
    fs::create_symlink("libfoo.so.1", s / "lib/libfoo.so");
    fs::create_symlink("../lib/libfoo.so.1", s / "bin/libfoo.so.1");
    fs::create_symlink("lib", s / "lib64");
    fs::create_symlink("nothing/here", s / "dangling");
    fs::create_hard_link(s / "lib/libfoo.so.1", s / "bin/foo copy");
    PutFile(s / "Read Me First.txt", "spaces in the name\n");
    PutFile(s / "d\xC3\xA9j\xC3\xA0 vu/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "UTF-8 names\n");
    fs::path deep = s / "deep";
    for (int i = 0; i < 200; ++i) deep /= "d" + std::to_string(i % 10);
    PutFile(deep / "bottom.txt", "two hundred folders down\n");
    fs::create_directories(s / "empty/inner empty");
    fs::create_directories(s / "private");
    PutFile(s / "readonly/inside.txt", "a folder 0555 still receives its files\n");
    time_t when = 1600000000;
    for (auto it = fs::recursive_directory_iterator(s); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory() || it->is_symlink()) StampEntry(it->path(), when++, 250);
    std::vector<fs::path> folders;
    for (auto it = fs::recursive_directory_iterator(s); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path());
    std::sort(folders.rbegin(), folders.rend());
    for (const auto& f : folders) StampEntry(f, when++, 500);
    fs::permissions(s / "private", fs::perms(0700));
    fs::permissions(s / "readonly", fs::perms(0555));
    StampEntry(s / "private", 1500000000, 1);
    StampEntry(s / "readonly", 1500000000, 2);
}

}  // namespace sfxtest

#endif
