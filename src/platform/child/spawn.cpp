#include "platform/child/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#ifdef __APPLE__
#include <crt_externs.h>
#define KS_ENVIRON (*_NSGetEnviron())
#else
extern char** environ;
#define KS_ENVIRON environ
#endif

#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
#define KS_HAVE_PIPE2 1
#endif

namespace ks {

namespace {

ChildOutcome outcomeOf(int status) {
  ChildOutcome out;
  if (WIFEXITED(status)) {
    out.exited = true;
    out.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.killed = true;
    out.status = WTERMSIG(status);
  }
  return out;
}

Error waitError(const std::string& program, int errnum) {
  return Error::wrap("wait for " + program, Error::fromErrno(errnum));
}

// Blocks until `pid` has ended and collects it, so it never stays a zombie.
Result<ChildOutcome> reap(pid_t pid, const std::string& program) {
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return outcomeOf(status);
    if (r < 0 && errno == EINTR) continue;
    return fail(waitError(program, errno));
  }
}

}  // namespace

int pollTimeout(ChildClock::time_point deadline) {
  const auto left = deadline - ChildClock::now();
  if (left <= ChildClock::duration::zero()) return 0;
  const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Gives up on a wait that failed with `errnum`: the child is killed and
// collected before the failure is reported. After ECHILD the child is no
// longer ours and its number may belong to another process, so it is left be.
Error abandonChild(pid_t pid, const std::string& program, int errnum) {
  if (errnum == ECHILD) return waitError(program, errnum);
  kill(-pid, SIGKILL);
  [[maybe_unused]] auto ignored = reap(pid, program);
  return waitError(program, errnum);
}

// Waits for `pid` until `deadline`, sleeping in poll() on the SIGCHLD pipe;
// kills it with SIGKILL when the deadline passes first. The pipe is emptied
// before each look at the child, so an end that happens after the look still
// leaves a byte that wakes the next poll().
Result<ChildOutcome> awaitChild(pid_t pid, const ChildWake& wake, ChildClock::time_point deadline,
                                const std::string& program) {
  for (;;) {
    wake.drain();
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return outcomeOf(status);
    if (r < 0 && errno != EINTR) return fail(abandonChild(pid, program, errno));

    const int timeout = pollTimeout(deadline);
    if (timeout == 0) {
      // The whole group: whatever the program started goes with it.
      kill(-pid, SIGKILL);
      Result<ChildOutcome> ended = reap(pid, program);
      // Unless it ended by itself between the look and the kill.
      if (ended && ended->killed) ended->timedOut = true;
      return ended;
    }
    pollfd p{wake.fd(), POLLIN, 0};
    if (poll(&p, 1, timeout) < 0 && errno != EINTR) {
      return fail(abandonChild(pid, program, errno));
    }
  }
}

namespace {

bool setNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

#ifndef KS_HAVE_PIPE2
bool setCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}
#endif

}  // namespace

Status openPipe(Descriptor& readEnd, Descriptor& writeEnd, PipeNonBlocking nonBlocking) {
  int fds[2];
#ifdef KS_HAVE_PIPE2
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(Error::fromErrno(errno));
  bool ready = true;
#else
  if (pipe(fds) != 0) return fail(Error::fromErrno(errno));
  bool ready = setCloseOnExec(fds[0]) && setCloseOnExec(fds[1]);
#endif
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  const bool both = nonBlocking == PipeNonBlocking::both;
  ready = ready && (!(both || nonBlocking == PipeNonBlocking::readEnd) || setNonBlocking(fds[0])) &&
          (!(both || nonBlocking == PipeNonBlocking::writeEnd) || setNonBlocking(fds[1]));
  if (ready) return {};
  Error cause = Error::fromErrno(errno);
  readEnd.reset();
  writeEnd.reset();
  return fail(std::move(cause));
}

namespace {

// Asks the pipe of `fd` to hold `bytes`. A refusal (past the system's limit
// for a user, or its total for pipes) leaves the pipe as it was, which only
// makes the child wait sooner for the tool to read.
void askPipeSize([[maybe_unused]] int fd, [[maybe_unused]] int bytes) {
#if defined(F_SETPIPE_SZ) && !defined(KS_PORTABLE)
  [[maybe_unused]] const int held = fcntl(fd, F_SETPIPE_SZ, bytes);
#endif
}

// The child's standard streams: standard input from `inputFd`, standard
// output to `outputFd` and standard error to `errorFd` (descriptors of the
// tool's, duplicated into the child), each on the null device where it is -1.
class ChildStreams {
 public:
  explicit ChildStreams(int inputFd, int outputFd, int errorFd);
  ~ChildStreams();
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;

  int error() const { return rc_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ready_ = false;
  int rc_ = 0;
};

ChildStreams::ChildStreams(int inputFd, int outputFd, int errorFd) {
  rc_ = posix_spawn_file_actions_init(&actions_);
  if (rc_ != 0) return;
  ready_ = true;
  rc_ = inputFd >= 0 ? posix_spawn_file_actions_adddup2(&actions_, inputFd, STDIN_FILENO)
                     : posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc_ == 0) {
    rc_ = outputFd >= 0 ? posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO)
                        : posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (rc_ == 0) {
    rc_ = errorFd >= 0 ? posix_spawn_file_actions_adddup2(&actions_, errorFd, STDERR_FILENO)
                       : posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
}

ChildStreams::~ChildStreams() {
  if (ready_) posix_spawn_file_actions_destroy(&actions_);
}

// The child's attributes: a process group of its own (so that a kill reaches
// everything it starts, and a Ctrl-C meant for the tool does not reach it
// first), every signal at its default action and none blocked, whatever the
// tool itself has set up.
class ChildAttributes {
 public:
  ChildAttributes();
  ~ChildAttributes();
  ChildAttributes(const ChildAttributes&) = delete;
  ChildAttributes& operator=(const ChildAttributes&) = delete;

  int error() const { return rc_; }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ready_ = false;
  int rc_ = 0;
};

ChildAttributes::ChildAttributes() {
  rc_ = posix_spawnattr_init(&attr_);
  if (rc_ != 0) return;
  ready_ = true;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  rc_ = posix_spawnattr_setflags(&attr_, flags);
  if (rc_ == 0) rc_ = posix_spawnattr_setpgroup(&attr_, 0);
  if (rc_ == 0) rc_ = posix_spawnattr_setsigmask(&attr_, &none);
  if (rc_ == 0) rc_ = posix_spawnattr_setsigdefault(&attr_, &all);
}

ChildAttributes::~ChildAttributes() {
  if (ready_) posix_spawnattr_destroy(&attr_);
}

// The argument vector of posix_spawn: pointers to the texts of `argv`,
// which must outlive it, and a null pointer.
std::vector<char*> spawnArguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Launches `argv[0]` with `streams` as startChild says; returns the
// deadline, `limit` from just before the launch. Fails with the cause alone.
Result<ChildClock::time_point> spawnChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                                          std::chrono::milliseconds limit, pid_t& pid,
                                          std::optional<GroupOnStop>& group) {
  ChildAttributes attributes;
  if (attributes.error() != 0) return fail(Error::fromErrno(attributes.error()));
  std::vector<char*> args = spawnArguments(argv);
  const ChildClock::time_point deadline = ChildClock::now() + limit;
  StopSignalsHeld held;
  const int rc = posix_spawn(&pid, argv[0].c_str(), streams.get(), attributes.get(), args.data(), KS_ENVIRON);
  if (rc != 0) return fail(Error::fromErrno(rc));
  group.emplace(pid);
  return deadline;
}

}  // namespace

Status startChild(const std::vector<std::string>& argv, ChildPipes pipes, std::chrono::milliseconds limit,
                  StartedChild& child) {
  if (argv.empty()) return fail(Error::wrap("start", Error::fromErrno(EINVAL)));
  auto startError = [&](Error cause) { return fail(Error::wrap("start " + argv[0], std::move(cause))); };

  if (Status s = child.wake.arm(); !s) return startError(s.error());
  Descriptor childInput, childOutput, childErrors;
  if (pipes.input) {
    if (Status s = openPipe(childInput, child.toChild, PipeNonBlocking::writeEnd); !s) return startError(s.error());
  }
  if (pipes.output) {
    if (Status s = openPipe(child.fromChild, childOutput, PipeNonBlocking::readEnd); !s) return startError(s.error());
    if (pipes.outputBytes > 0) askPipeSize(child.fromChild.get(), pipes.outputBytes);
  }
  if (pipes.errors) {
    if (Status s = openPipe(child.fromChildErrors, childErrors, PipeNonBlocking::readEnd); !s) {
      return startError(s.error());
    }
  }
  ChildStreams streams(childInput.get(), childOutput.get(), childErrors.get());
  if (streams.error() != 0) return startError(Error::fromErrno(streams.error()));
  Result<ChildClock::time_point> deadline = spawnChild(argv, streams, limit, child.pid, child.group);
  if (!deadline) return startError(deadline.error());
  child.deadline = *deadline;
  return {};
}

}  // namespace ks
