// Asking what the folder of an output file allows.
#pragma once

namespace ks {

// True when the folder open as `dirFd` keeps every name made in it: it is
// append-only or immutable (chattr +a / +i on Linux, the append and immutable
// flags on macOS and the BSDs). A temporary file made there could never be
// renamed or removed. False where the system cannot tell.
bool folderKeepsNames(int dirFd);

}  // namespace ks
