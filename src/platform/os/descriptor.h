// An open file descriptor that closes itself, and opening one.
#pragma once

#include <string>
#include <utility>

namespace ks {

// Owns one descriptor (or none: -1) and closes it when it dies or is reset.
// The close goes through the system-call table (platform/os/system_calls.h).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes the descriptor held (if any) and holds `fd` instead.
  void reset(int fd = -1);
  // Closes the descriptor and returns close's result (0 when none was
  // held), for a file whose close may report a deferred write error.
  int close();

 private:
  int fd_ = -1;
};

// Opens `path` with `flags` (no O_CREAT; O_CLOEXEC is the caller's to give),
// again whenever a signal cuts the open short (EINTR): the new descriptor,
// for a Descriptor to hold, or -1 with errno set by the open.
//
//   Descriptor folder(openRetrying("proj/src", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
//   if (!folder && errno == ENOENT) ...
int openRetrying(const std::string& path, int flags);

}  // namespace ks
