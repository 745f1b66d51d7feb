// Turns SIGCHLD into a readable pipe, so a wait for a child can sit in poll()
// with a time limit instead of polling waitpid in a sleep loop.
#pragma once

#include "base/error.h"
#include "platform/os/descriptor.h"

namespace ks {

// While armed, every SIGCHLD writes a byte to a private pipe whose read end is
// fd(). At most one object is armed at a time (the tool has one thread and one
// child at a time). The handler is installed on first arm() and stays; while
// nothing is armed it does nothing.
class ChildWake {
 public:
  ChildWake() = default;
  ~ChildWake();
  ChildWake(const ChildWake&) = delete;
  ChildWake& operator=(const ChildWake&) = delete;

  // Installs the handler if needed, makes sure SIGCHLD is not blocked, and
  // opens the pipe (close-on-exec, non-blocking on both ends).
  Status arm();
  int fd() const { return read_.get(); }
  // Empties the pipe; call before checking on the child, then poll fd().
  void drain() const;

 private:
  Descriptor read_;
  Descriptor write_;
};

}  // namespace ks
