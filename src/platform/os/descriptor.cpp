/*
 * Closes held descriptors through the system-call table, but opens paths directly.
 */
#include "platform/os/descriptor.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/os/system_calls.h"

namespace ks {

void Descriptor::reset(int fd) {
  if (fd_ >= 0) systemCalls().close(fd_);
  fd_ = fd;
}

int Descriptor::close() {
  // Emptied first, so the destructor won't close the number again, even after a failed close.
  const int fd = std::exchange(fd_, -1);
  return fd >= 0 ? systemCalls().close(fd) : 0;
}

int openRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace ks
