#include "platform/os/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace ks {

namespace {

// The catchable signals whose default action ends the process, less those
// that report a fault of the tool itself. SIGPIPE and SIGXFSZ are ignored
// instead (installStopHandlers).
constexpr int kNamedStopSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};

// Read by the handler, written only by the tool's single thread. The name is
// filled in before `tempSet` turns on and is not touched while it is on.
volatile std::sig_atomic_t tempSet = 0;
volatile std::sig_atomic_t tempDir = -1;
char tempName[256];
volatile std::sig_atomic_t childGroup = 0;
// Set by holdStopSignalsUntilReported(): the stop signals stay blocked until
// the error is reported.
bool heldUntilReported = false;

extern "C" void onStopSignal(int sig) {
  const int savedErrno = errno;
  if (tempSet) ::unlinkat(tempDir, tempName, 0);
  if (childGroup > 0) ::kill(-static_cast<pid_t>(childGroup), SIGKILL);
  // Ends the tool by the same signal: it is blocked while this handler runs,
  // so the raised one waits and takes its default action on return.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

}  // namespace

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kNamedStopSignals) sigaddset(&set, sig);
#if defined(SIGRTMIN)
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
#endif
  return set;
}

Status installStopHandlers() {
  // A closed pipe and a write past the file-size limit (ulimit -f) are
  // write errors ("Broken pipe", "File too large") like any other, not a
  // silent death that could leave a file half written.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    if (::sigaction(sig, &ignore, nullptr) != 0) {
      return fail(Error::wrap(sig == SIGPIPE ? "ignore SIGPIPE" : "ignore SIGXFSZ", Error::fromErrno(errno)));
    }
  }
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  const sigset_t all = stopSignals();
  sa.sa_mask = all;  // one handler at a time
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&all, sig) != 1) continue;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) return fail(Error::wrap("install signal handler", Error::fromErrno(errno)));
    // A signal the caller ignores (nohup, a background job of a
    // non-interactive shell) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    if (::sigaction(sig, &sa, nullptr) != 0) return fail(Error::wrap("install signal handler", Error::fromErrno(errno)));
  }
  return {};
}

void registerTempFile(int dirFd, std::string_view name) {
  StopSignalsHeld held;
  tempSet = 0;
  size_t n = name.size() < sizeof tempName ? name.size() : sizeof tempName - 1;
  std::memcpy(tempName, name.data(), n);
  tempName[n] = '\0';
  tempDir = dirFd;
  tempSet = 1;
}

void forgetTempFile() { tempSet = 0; }

void killGroupOnStop(pid_t group) { childGroup = group; }

StopSignalsHeld::StopSignalsHeld() {
  sigset_t set = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() {
  if (heldUntilReported) {
    sigset_t stillHeld = previous_;
    const sigset_t stop = stopSignals();
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sigismember(&stop, sig) == 1) sigaddset(&stillHeld, sig);
    }
    ::pthread_sigmask(SIG_SETMASK, &stillHeld, nullptr);
    return;
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void holdStopSignalsUntilReported() {
  heldUntilReported = true;
  sigset_t set = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseStopSignals() {
  if (!heldUntilReported) return;
  heldUntilReported = false;
  sigset_t set = stopSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace ks
