// Starting a program as a child (the tool, alone or under another program
// such as strace) with a chosen argument vector, environment, working
// directory, standard streams, limits and credentials, and telling how it
// ended. Every test that starts the tool starts it through Command.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace ks::testing {

// A step run in the child between fork and exec. It may call only
// async-signal-safe functions; false ends the child with status 99.
using ChildHook = std::function<bool()>;

struct Command {
  std::string program;                          // the file executed; empty: argv[0]
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> env;  // the whole environment; none: the test's own
  std::string cwd;                              // working directory; empty: the test's own
  std::string errFile;                          // standard error written here (truncated); empty: see below
  std::string outFile;                          // standard output appended here (created if missing)
  bool stdoutReaderGone = false;                // standard output a pipe whose reading end is already closed
  std::optional<rlim_t> fileSizeLimit;          // RLIMIT_FSIZE in bytes
  bool ignoreTerm = false;                      // SIGTERM ignored, as nohup leaves it
  std::vector<ChildHook> inChild;               // run in order in the child before exec
};
// Standard input is the null device. A standard stream with no file named
// goes to the null device under startCommand and runCommand, and to a pipe
// whose text is returned under captureCommand.

// How a child ended: its exit status, or the signal that ended it.
struct Ending {
  int code = -1;         // -1 when ended by a signal
  int signal = 0;        // 0 when it exited
  long maxRssBytes = 0;  // the child's peak resident set size
};

// The hook that limits the child's stack (RLIMIT_STACK) to `bytes`.
inline ChildHook stackLimit(rlim_t bytes) {
  return [bytes] {
    rlimit stack{bytes, bytes};
    return setrlimit(RLIMIT_STACK, &stack) == 0;
  };
}

// The hook that makes the child run as user `uid`, with the group id of the
// same number and no supplementary groups.
inline ChildHook asUser(uid_t uid) {
  return [uid] {
    const gid_t gid = static_cast<gid_t>(uid);
    return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
  };
}

// Starts `c` without waiting; its standard output and error go to `outFd`
// and `errFd` where no file is named for them (-1: the null device). The
// child's descriptors other than the three standard ones close at exec.
inline pid_t startCommandOn(const Command& c, int outFd, int errFd) {
  std::vector<std::string> argStore = c.argv;
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  if (c.env) {
    envStore = *c.env;
  } else {
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  int lonely[2] = {-1, -1};
  if (c.stdoutReaderGone) {
    // Standard output gets its own pipe with nobody reading it.
    if (pipe2(lonely, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return -1;
    }
    close(lonely[0]);
    outFd = lonely[1];
  }
  // Everything the child needs is prepared before fork; after it the child
  // only calls async-signal-safe functions.
  const char* program = c.program.empty() ? argv[0] : c.program.c_str();
  const pid_t pid = fork();
  if (pid != 0) {
    if (lonely[1] >= 0) close(lonely[1]);
    if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    return pid;
  }
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int out = !c.outFile.empty() ? open(c.outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                  : outFd >= 0       ? outFd
                                     : null;
  const int err = !c.errFile.empty() ? open(c.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                  : errFd >= 0       ? errFd
                                     : null;
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
  if (!c.cwd.empty() && chdir(c.cwd.c_str()) != 0) _exit(126);
  if (c.fileSizeLimit) {
    struct rlimit lim {*c.fileSizeLimit, *c.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(98);
  }
  if (c.ignoreTerm) signal(SIGTERM, SIG_IGN);
  for (const ChildHook& hook : c.inChild) {
    if (hook && !hook()) _exit(99);
  }
  execve(program, argv.data(), envp.data());
  _exit(127);
}

// Starts `c` without waiting, standard output and error on the null device
// unless files are named for them.
inline pid_t startCommand(const Command& c) { return startCommandOn(c, -1, -1); }

// Waits for child `pid` to end.
inline Ending waitEnding(pid_t pid) {
  Ending e;
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "wait4: " << std::strerror(errno);
      return e;
    }
  }
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  e.maxRssBytes = usage.ru_maxrss * 1024L;  // Linux reports kilobytes
  return e;
}

inline Ending runCommand(const Command& c) { return waitEnding(startCommand(c)); }

// How a captured run ended, with what it wrote.
struct ToolRun {
  int status = -1;       // exit status; -1 when it did not exit normally
  int signal = 0;        // the signal that ended it; 0 when it exited
  std::string out;       // everything written to standard output (unless to a file)
  std::string err;       // everything written to standard error (unless to a file)
  long maxRssBytes = 0;  // the child's peak resident set size
};

// Runs `c` and waits for it, collecting what it writes on the standard
// streams that have no file named.
inline ToolRun captureCommand(const Command& c) {
  ToolRun result;
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  const pid_t pid = startCommandOn(c, outPipe[1], errPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }

  // Both pipes are drained together so that neither can fill up and stall
  // the child.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openPipes = 2;
  while (openPipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openPipes;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }

  const Ending e = waitEnding(pid);
  result.status = e.code;
  result.signal = e.signal;
  result.maxRssBytes = e.maxRssBytes;
  return result;
}

// The tool with `args`, through the launcher where there is one (see
// toolCommand in test_util.h), its other settings as a Command's defaults.
inline Command commandFor(const std::vector<std::string>& args) {
  ToolCommand tool = toolCommand(args);
  Command c;
  c.program = tool.program;
  c.argv = tool.argv;
  return c;
}

// The test's own environment with PATH set to `path`, or removed when there
// is none.
inline std::vector<std::string> environmentWithPath(const std::optional<std::string>& path) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  }
  if (path) env.push_back("PATH=" + *path);
  return env;
}

// The tool with `args` run under strace with the options `traceOptions`
// (children followed, the trace written to `traceFile`). Leak checking is
// off: LeakSanitizer cannot work in a traced process.
inline Command tracedCommand(const std::string& strace, const std::vector<std::string>& traceOptions,
                             const std::vector<std::string>& args, const std::string& traceFile = "/dev/null") {
  Command c;
  c.argv = {strace, "-f", "-o", traceFile};
  c.argv.insert(c.argv.end(), traceOptions.begin(), traceOptions.end());
  c.argv.push_back(toolBinary());
  c.argv.insert(c.argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0");
  c.env = env;
  return c;
}

// Waits (polling, at most about 20 s) until `done` holds.
inline bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
    timespec ts{0, 5000000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

}  // namespace ks::testing
