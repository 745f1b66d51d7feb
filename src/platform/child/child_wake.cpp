#include "platform/child/child_wake.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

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

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
#define KS_HAVE_PIPE2 1
#endif

#ifndef KS_HAVE_PIPE2
// Sets close-on-exec and non-blocking on `fd`.
bool prepare(int fd) {
  int fdFlags = fcntl(fd, F_GETFD);
  int flFlags = fcntl(fd, F_GETFL);
  return fdFlags >= 0 && flFlags >= 0 && fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0 &&
         fcntl(fd, F_SETFL, flFlags | O_NONBLOCK) == 0;
}
#endif

// A pipe with both ends close-on-exec and non-blocking. pipe2 sets the flags
// atomically where it exists; elsewhere they are set right after pipe(),
// which is enough for a tool with one thread.
bool openPipe(int fds[2]) {
#ifdef KS_HAVE_PIPE2
  return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
#else
  if (pipe(fds) != 0) return false;
  if (prepare(fds[0]) && prepare(fds[1])) return true;
  const int saved = errno;
  close(fds[0]);
  close(fds[1]);
  errno = saved;
  return false;
#endif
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
  int fds[2];
  if (!openPipe(fds)) return fail(Error::wrap("create pipe", Error::fromErrno(errno)));
  readFd_ = fds[0];
  writeFd_ = fds[1];
  wakeFd = writeFd_;
  return {};
}

ChildWake::~ChildWake() {
  if (writeFd_ < 0) return;
  // Detach the handler before the descriptor number can be reused.
  wakeFd = -1;
  close(readFd_);
  close(writeFd_);
}

void ChildWake::drain() const {
  char buf[64];
  for (;;) {
    ssize_t n = read(readFd_, buf, sizeof buf);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    return;  // empty (EAGAIN) or closed
  }
}

}  // namespace ks
