// Opening the folder of an output file and asking what it allows.
#pragma once

#include <string>

namespace ks {

// Opens the folder at `path` for use as the base of *at() calls: readable
// where the user may list it, else only searchable (a folder the user may
// write and search but not list still takes a replacement file). Returns -1
// with errno set when neither works.
int openFolder(const std::string& path);

// True when the folder open as `dirFd` keeps every name made in it: it is
// append-only or immutable (chattr +a / +i on Linux, the append and immutable
// flags on macOS and the BSDs). A temporary file made there could never be
// renamed or removed. False where the system cannot tell.
bool folderKeepsNames(int dirFd);

// True when the file system finds names in the folder open as `dirFd`
// without regard to letter case, so that "Out.jsonl" and "out.jsonl" are one
// file: a folder in which an existing name with its ASCII letters' case
// turned over leads to the same file; where the folder holds no such name,
// the system's own answer (macOS's case-sensitivity query, Linux's casefold
// flag and the file systems that always ignore case: FAT, exFAT, NTFS,
// SMB, HFS). False where nothing tells.
bool folderIgnoresCase(int dirFd);
// The same for the folder at `path`; false when it cannot be opened.
bool folderIgnoresCase(const std::string& path);

}  // namespace ks
