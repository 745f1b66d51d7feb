// A folder's names straight from the kernel's getdents64 records.
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tree/folder_names.h"

namespace ks {

namespace {

// The folder is read with the kernel's getdents64 call itself, which every
// Linux C library lets a program make (the C libraries name its wrapper and
// record differently, or not at all). Each record the kernel fills in: the
// inode (8 bytes), an offset (8), the record's length (2), the entry's type
// (1), then the name ending in NUL; records start 8-byte aligned.
constexpr size_t kRecordLengthAt = 16;
constexpr size_t kTypeAt = 18;
constexpr size_t kNameAt = 19;

ssize_t readRecords(int fd, char* buf, size_t size) {
  return static_cast<ssize_t>(::syscall(SYS_getdents64, fd, buf, size));
}

ListedKind kindOf(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return ListedKind::directory;
    case DT_REG:
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK:
      return ListedKind::nonDirectory;
    default:  // a link, or a file system that leaves the type out
      return ListedKind::unknown;
  }
}

}  // namespace

bool readFolderNames(int dirFd, const std::function<void(std::string_view, ListedKind)>& each) {
  alignas(8) char buf[32768];
  for (;;) {
    const ssize_t got = readRecords(dirFd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got == 0;
    for (ssize_t at = 0; at < got;) {
      const char* record = buf + at;
      uint16_t length;
      std::memcpy(&length, record + kRecordLengthAt, sizeof length);
      at += length;
      const std::string_view name = record + kNameAt;
      if (name == "." || name == "..") continue;
      each(name, kindOf(static_cast<unsigned char>(record[kTypeAt])));
    }
  }
}

}  // namespace ks
