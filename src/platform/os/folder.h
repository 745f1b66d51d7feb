// Opening a folder, and how its file system finds names.
#pragma once

#include <string>

namespace ks {

// Opens the folder at `path` for use as the base of *at() calls: readable
// where the user may list it, else only searchable (a folder the user may
// write and search but not list still takes a replacement file). Returns -1
// with errno set when neither works.
int openFolder(const std::string& path);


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
