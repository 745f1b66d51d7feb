// Starting the tool, alone or under another program such as strace, as a
// child with a chosen environment, file-size limit and signal dispositions,
// and telling how it ended. For the tests of what happens to the files when
// a run is stopped, starved of room or overtaken by another process.
#pragma once

#include <fcntl.h>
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

struct Command {
  std::string program;                          // the file executed; empty: argv[0]
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> env;  // the whole environment; none: the test's own
  std::string errFile;                          // standard error written here; empty: the null device
  std::string outFile;                          // standard output appended here; empty: the null device
  std::optional<rlim_t> fileSizeLimit;          // RLIMIT_FSIZE in bytes
  bool ignoreTerm = false;                      // SIGTERM ignored, as nohup leaves it
  std::function<bool()> inChild;                // run in the child before exec; false ends it with status 99
};

// How a child ended: its exit status, or the signal that ended it.
struct Ending {
  int code = -1;    // -1 when ended by a signal
  int signal = 0;   // 0 when it exited
};

inline pid_t startCommand(const Command& c) {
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
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null = open("/dev/null", O_RDWR);
  int out = c.outFile.empty() ? null : open(c.outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int err = c.errFile.empty() ? null : open(c.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(null, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (c.fileSizeLimit) {
    struct rlimit lim {*c.fileSizeLimit, *c.fileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(98);
  }
  if (c.ignoreTerm) signal(SIGTERM, SIG_IGN);
  if (c.inChild && !c.inChild()) _exit(99);
  execve(c.program.empty() ? argv[0] : c.program.c_str(), argv.data(), envp.data());
  _exit(127);
}

inline Ending waitEnding(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Ending e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

inline Ending runCommand(const Command& c) { return waitEnding(startCommand(c)); }

// The tool with `args`, through the launcher where there is one (see
// toolCommand in test_util.h), its other settings as a Command's defaults.
inline Command commandFor(const std::vector<std::string>& args) {
  ToolCommand tool = toolCommand(args);
  Command c;
  c.program = tool.program;
  c.argv = tool.argv;
  return c;
}

// The absolute path of `program` on the test's PATH, or the empty text.
inline std::string programPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  for (size_t start = 0; start <= rest.size();) {
    size_t colon = rest.find(':', start);
    std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && dir[0] == '/' && access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

// The files' text with every run time stamp set to 0: "local_sanitized_ts"
// in active rows, and the "ts" that ends each audit record.
inline std::string blankRunStamps(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t at = text.find("ts\":", i); at != std::string::npos; at = text.find("ts\":", at + 1)) {
    size_t end = at + 4;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    static const std::string kLocal = "\"local_sanitized_";
    const bool runStamp = (at >= kLocal.size() && text.compare(at - kLocal.size(), kLocal.size(), kLocal) == 0) ||
                          (at >= 1 && text[at - 1] == '"' && text.compare(end, 2, "}\n") == 0);
    if (!runStamp || end == at + 4) continue;
    out.append(text, i, at + 4 - i);
    out.push_back('0');
    i = end;
  }
  out.append(text, i, std::string::npos);
  return out;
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
