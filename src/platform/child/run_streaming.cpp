// Running a child with its standard input fed from memory and its standard
// output handed over as it comes.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/child/process.h"
#include "platform/child/spawn.h"

namespace ks {

namespace {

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

}  // namespace

Result<StreamOutcome> runStreaming(const std::vector<std::string>& argv, std::string_view input,
                                   const std::function<bool(std::string_view block)>& onOutput,
                                   std::chrono::milliseconds limit,
                                   const std::function<void(std::string_view block)>& onError,
                                   const StreamStart& start) {
  StartedChild child;
  const ChildPipes pipes{.input = true,
                         .output = true,
                         .errors = static_cast<bool>(onError),
                         .outputBytes = start.outputPipeBytes};
  if (Status s = startChild(argv, pipes, limit, child); !s) return fail(s.error());
  const std::string& program = argv[0];
  const pid_t pid = child.pid;
  Descriptor& toChild = child.toChild;
  Descriptor& fromChild = child.fromChild;
  Descriptor& fromChildErrors = child.fromChildErrors;
  if (input.empty()) toChild.close();
  if (start.meanwhile) start.meanwhile();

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
  while ((fromChild || fromChildErrors) && !stopped) {
    const int timeout = pollTimeout(child.deadline);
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
  Result<ChildOutcome> ended = awaitChild(pid, child.wake, child.deadline, program);
  if (!ended) return fail(ended.error());
  return StreamOutcome{*ended, stopped};
}

}  // namespace ks
