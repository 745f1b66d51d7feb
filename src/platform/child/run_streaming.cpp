// Running a child with its standard input fed from memory and its standard
// output handed over as it comes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>

#include "platform/child/process.h"
#include "platform/child/spawn.h"

namespace ks {

namespace {

// A descriptor that is closed when the object dies or close() is called.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close() { reset(-1); }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A pipe with both ends close-on-exec: the child gets its end by dup2, which
// clears the flag on the copy only. Set right after pipe(), which is enough
// for a tool with one thread.
Status openPipe(Descriptor& readEnd, Descriptor& writeEnd) {
  int fds[2];
  if (pipe(fds) != 0) return fail(Error::fromErrno(errno));
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  for (int fd : fds) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return fail(Error::fromErrno(errno));
  }
  return {};
}

// The tool's own end of a pipe never blocks: one poll() watches both.
bool makeNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// write() to a pipe whose reader may be gone, giving EPIPE instead of a
// SIGPIPE that could end the tool: the signal is blocked for the call, and
// one that the call raised is taken back before it is unblocked.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  const ssize_t n = write(fd, data, size);
  const int err = errno;
  if (n < 0 && err == EPIPE && !pendingBefore) {
    sigpending(&pending);
    int sig = 0;
    if (sigismember(&pending, SIGPIPE) == 1) sigwait(&pipeOnly, &sig);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = err;
  return n;
}

int pollTimeout(ChildClock::time_point deadline) {
  const auto left = deadline - ChildClock::now();
  if (left <= ChildClock::duration::zero()) return 0;
  // Rounded up, so the last poll() does not end just short of the deadline.
  const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

}  // namespace

Result<StreamOutcome> runStreaming(const std::vector<std::string>& argv, std::string_view input,
                                   const std::function<bool(std::string_view block)>& onOutput,
                                   std::chrono::milliseconds limit,
                                   const std::function<void(std::string_view block)>& onError) {
  if (argv.empty()) return fail(Error::wrap("start", Error::fromErrno(EINVAL)));
  const std::string& program = argv[0];
  auto startError = [&](Error cause) { return fail(Error::wrap("start " + program, std::move(cause))); };

  ChildWake wake;
  if (Status s = wake.arm(); !s) return startError(s.error());
  Descriptor childInput, toChild, fromChild, childOutput, fromChildErrors, childErrors;
  if (Status s = openPipe(childInput, toChild); !s) return startError(s.error());
  if (Status s = openPipe(fromChild, childOutput); !s) return startError(s.error());
  if (onError) {
    if (Status s = openPipe(fromChildErrors, childErrors); !s) return startError(s.error());
    if (!makeNonBlocking(fromChildErrors.get())) return startError(Error::fromErrno(errno));
  }
  if (!makeNonBlocking(toChild.get()) || !makeNonBlocking(fromChild.get())) return startError(Error::fromErrno(errno));
  ChildStreams streams(childInput.get(), childOutput.get(), childErrors.get());
  if (streams.error() != 0) return startError(Error::fromErrno(streams.error()));
  pid_t pid = -1;
  std::optional<GroupOnStop> group;
  Result<ChildClock::time_point> deadline = spawnChild(argv, streams, limit, pid, group);
  if (!deadline) return startError(deadline.error());
  // Only the child holds these ends now: its exit closes the output, and its
  // not reading leaves the input's writes with EPIPE.
  childInput.close();
  childOutput.close();
  childErrors.close();
  if (input.empty()) toChild.close();

  bool stopped = false;
  size_t written = 0;
  char block[65536];
  // Reads what `from` holds; false once the child's end is closed.
  auto readInto = [&](Descriptor& from) -> std::optional<std::string_view> {
    const ssize_t n = read(from.get(), block, sizeof block);
    if (n > 0) return std::string_view(block, static_cast<size_t>(n));
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) from.close();
    return std::nullopt;
  };
  while ((fromChild.open() || fromChildErrors.open()) && !stopped) {
    const int timeout = pollTimeout(*deadline);
    if (timeout == 0) break;  // the wait below kills the group
    // Closed ends are left out of poll() by a negative descriptor.
    pollfd watched[3] = {{fromChild.get(), POLLIN, 0},
                         {fromChildErrors.get(), POLLIN, 0},
                         {toChild.get(), POLLOUT, 0}};
    if (poll(watched, 3, timeout) < 0) {
      if (errno == EINTR) continue;
      return fail(abandonChild(pid, program, errno));
    }
    if (watched[2].revents != 0) {
      const ssize_t n = writeWithoutSigpipe(toChild.get(), input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A child that stopped reading (EPIPE) gets no more; its output still counts.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) toChild.close();
    }
    if (watched[1].revents != 0) {
      if (std::optional<std::string_view> got = readInto(fromChildErrors)) onError(*got);
    }
    if (watched[0].revents != 0) {
      if (std::optional<std::string_view> got = readInto(fromChild)) stopped = !onOutput(*got);
    }
  }
  toChild.close();
  fromChild.close();
  fromChildErrors.close();
  if (stopped) kill(-pid, SIGKILL);
  Result<ChildOutcome> ended = awaitChild(pid, wake, *deadline, program);
  if (!ended) return fail(ended.error());
  return StreamOutcome{*ended, stopped};
}

}  // namespace ks
