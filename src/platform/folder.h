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

}  // namespace ks
