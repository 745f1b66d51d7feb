#include "platform/child/child_wake.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/child/spawn.h"

namespace ks {

namespace {

// Write end of the armed pipe, or -1. Read by the handler, so it is a
// sig_atomic_t; the tool's single thread is the only writer.
volatile std::sig_atomic_t wakeFd = -1;
bool handlerInstalled = false;

extern "C" void onChildSignal(int) {
  const int savedErrno = errno;
  const int fd = wakeFd;
  if (fd >= 0) {
    const char byte = 0;
    // A full pipe is already readable, so a failed write loses nothing.
    [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

Status installHandler() {
  if (handlerInstalled) return {};
  struct sigaction sa {};
  sa.sa_handler = onChildSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART: system calls elsewhere in the tool are not cut short by a
  // child's end. SA_NOCLDSTOP: a stopped child is not an end.
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  if (sigaction(SIGCHLD, &sa, nullptr) != 0) return fail(Error::wrap("install SIGCHLD handler", Error::fromErrno(errno)));
  handlerInstalled = true;
  return {};
}

}  // namespace

Status ChildWake::arm() {
  if (Status s = installHandler(); !s) return s;
  // A blocked SIGCHLD would never reach the handler and every wait would run
  // to its limit; the tool itself never blocks it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGCHLD);
  if (int rc = pthread_sigmask(SIG_UNBLOCK, &set, nullptr); rc != 0) {
    return fail(Error::wrap("unblock SIGCHLD", Error::fromErrno(rc)));
  }
  if (Status s = openPipe(read_, write_, PipeNonBlocking::both); !s) return fail(Error::wrap("create pipe", s.error()));
  wakeFd = write_.get();
  return {};
}

ChildWake::~ChildWake() {
  // Detach the handler before the pipe is closed (after this body), so that
  // it never writes to a descriptor number that is reused.
  if (write_) wakeFd = -1;
}

void ChildWake::drain() const {
  char buf[64];
  for (;;) {
    ssize_t n = read(read_.get(), buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return;  // empty (EAGAIN) or closed
  }
}

}  // namespace ks
