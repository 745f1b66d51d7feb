#include "platform/write/temp_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/mix_bits.h"
#include "platform/os/signals.h"
#include "platform/os/system_calls.h"

namespace ks {

namespace {

// The longest name the folder takes.
size_t maxNameLength(int dirFd) {
  long max = systemCalls().fpathconf(dirFd, _PC_NAME_MAX);
  return max > 0 ? static_cast<size_t>(max) : 255;
}

// ".<name>.tmp-XXXXXX" with six random letters and digits; the name part is
// shortened (at a UTF-8 character boundary) so the whole fits `maxLen`.
std::string tempNameFor(const std::string& name, size_t maxLen, uint64_t seed) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr size_t kFixed = 1 + 5 + 6;  // ".", ".tmp-", six letters
  size_t keep = name.size();
  if (keep + kFixed > maxLen) {
    keep = maxLen > kFixed ? maxLen - kFixed : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string out;
  out.reserve(keep + kFixed);
  out.push_back('.');
  out.append(name, 0, keep);
  out.append(".tmp-");
  for (int i = 0; i < 6; ++i) {
    out.push_back(kLetters[seed % 62]);
    seed /= 62;
  }
  return out;
}

std::string pathIn(const std::string& folderPath, const std::string& name) {
  return (folderPath == "/" ? "" : folderPath) + "/" + name;
}

// The failures that say the folder takes no new file from this user: the
// file is then overwritten, which its own permission allows.
bool folderRefuses(int err) { return err == EACCES || err == EPERM || err == EROFS; }

}  // namespace

TempFile::TempFile(Descriptor fd, int dirFd, std::string name, std::string path)
    : fd_(std::move(fd)), dirFd_(dirFd), name_(std::move(name)), path_(std::move(path)) {}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      dirFd_(other.dirFd_),
      name_(std::exchange(other.name_, std::string())),
      path_(std::move(other.path_)) {}

Result<std::optional<TempFile>> TempFile::create(int dirFd, const std::string& folderPath, const std::string& name) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = mixBits(static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                          reinterpret_cast<uintptr_t>(&name));
  const size_t maxLen = maxNameLength(dirFd);
  std::string tempName;
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && (err == EEXIST || err == EINTR); ++attempt) {
    tempName = tempNameFor(name, maxLen, seed = mixBits(seed + 1));
    // Created and registered for the stop handler as one step.
    StopSignalsHeld held;
    const int fd = systemCalls().openat(dirFd, tempName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        0600);
    if (fd >= 0) {
      registerTempFile(dirFd, tempName);
      std::string path = pathIn(folderPath, tempName);
      return std::optional<TempFile>(TempFile(Descriptor(fd), dirFd, std::move(tempName), std::move(path)));
    }
    err = errno;
  }
  if (folderRefuses(err)) return std::optional<TempFile>();
  return fail(Error::wrap("create " + pathIn(folderPath, tempName), Error::fromErrno(err)));
}

TempFile::~TempFile() { unlinkNow(); }

int TempFile::unlinkNow() noexcept {
  fd_.reset();
  if (name_.empty()) return 0;
  int err = 0;
  StopSignalsHeld held;
  if (systemCalls().unlinkat(dirFd_, name_.c_str(), 0) != 0 && errno != ENOENT) err = errno;
  forgetTempFile();
  name_.clear();
  return err;
}

Result<bool> TempFile::renameOver(const std::string& target) {
  int err = 0;
  {
    StopSignalsHeld held;
    if (systemCalls().renameat(dirFd_, name_.c_str(), dirFd_, target.c_str()) == 0) {
      forgetTempFile();
      name_.clear();
    } else {
      err = errno;
    }
  }
  if (err == 0) {
    fd_.reset();
    return true;
  }
  // A file mounted over another (EBUSY), a name on another file system than
  // its folder (EXDEV) or a rename the folder refuses (EPERM).
  if (err == EBUSY || err == EXDEV || err == EPERM) return false;
  return fail(Error::wrap("rename " + path_, Error::fromErrno(err)));
}

Status TempFile::remove() {
  if (const int err = unlinkNow(); err != 0) return fail(Error::wrap("remove " + path_, Error::fromErrno(err)));
  return {};
}

const std::string& TempFile::keep() {
  fd_.reset();
  if (!name_.empty()) {
    forgetTempFile();
    name_.clear();
  }
  return path_;
}

}  // namespace ks
