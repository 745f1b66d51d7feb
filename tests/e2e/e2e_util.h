// Helpers for the end-to-end tests: running the built tool as a child process
// with an exact argument vector, working directory and PATH, and comparing
// both output files byte for byte with the run time stamp filled in.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace ks::testing {

// How the tool is started.
struct Invocation {
  std::vector<std::string> args;    // the arguments after the program name
  std::string cwd;                  // working directory; empty: the test's own
  std::optional<std::string> path;  // the PATH it sees; none: PATH unset
  std::optional<uid_t> user{};      // run as this user id, with the group id of the same number and no others
  std::string stdoutFile{};         // standard output appended to this file (created if missing) instead of a pipe
  bool stdoutReaderGone = false;    // standard output a pipe whose reading end is already closed
};

// How the tool ended.
struct ToolRun {
  int status = -1;       // exit status; -1 when it did not exit normally
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error
  long maxRssBytes = 0;  // the child's peak resident set size
};

// Runs the tool (toolCommand()) and waits for it. The environment is the
// test's own with PATH replaced (or removed); standard input is the null
// device.
inline ToolRun runTool(const Invocation& inv) {
  ToolRun result;
  ToolCommand cmd = toolCommand(inv.args);
  std::vector<char*> argv;
  for (std::string& a : cmd.argv) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "PATH=", 5) != 0) envStore.emplace_back(*e);
  }
  if (inv.path) envStore.push_back("PATH=" + *inv.path);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  // Everything the child needs is prepared before fork; after it the child
  // only calls async-signal-safe functions.
  const char* cwd = inv.cwd.empty() ? nullptr : inv.cwd.c_str();
  const char* stdoutFile = inv.stdoutFile.empty() ? nullptr : inv.stdoutFile.c_str();
  if (inv.stdoutReaderGone) {
    // The tool's standard output gets its own pipe with nobody reading it;
    // the test's pipe then sees only its end.
    int lonely[2];
    if (pipe(lonely) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return result;
    }
    close(lonely[0]);
    dup2(lonely[1], outPipe[1]);
    close(lonely[1]);
  }
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, STDIN_FILENO) < 0) _exit(125);
    if (dup2(outPipe[1], STDOUT_FILENO) < 0 || dup2(errPipe[1], STDERR_FILENO) < 0) _exit(125);
    if (stdoutFile) {
      int out = open(stdoutFile, O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(125);
      close(out);
    }
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    if (cwd && chdir(cwd) != 0) _exit(126);
    if (inv.user) {
      gid_t gid = static_cast<gid_t>(*inv.user);
      if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(*inv.user, *inv.user, *inv.user) != 0) {
        _exit(124);
      }
    }
    execve(cmd.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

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

  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "wait4: " << std::strerror(errno);
      return result;
    }
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.maxRssBytes = usage.ru_maxrss * 1024L;  // Linux reports kilobytes
  return result;
}

// The directory on the test's own PATH that holds an executable rg, or the
// empty text when there is none.
inline std::string realRgDir() {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string rest = path;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t colon = rest.find(':', start);
    std::string dir = rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty() && dir.front() == '/' && access((dir + "/rg").c_str(), X_OK) == 0) return dir;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

// Writes `text` to `path` and makes it executable, as a stand-in program.
inline void writeProgram(const std::string& path, const std::string& text) {
  writeFile(path, text);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
}

inline void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

inline bool pathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Names in `dir` other than "." and "..", sorted.
inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// True when `dir` holds a temporary output file (".<name>.tmp-XXXXXX").
inline bool hasTempFile(const std::string& dir) {
  for (const std::string& n : namesIn(dir)) {
    if (n.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

// The user id of "nobody", the unprivileged user that tests run the tool as.
constexpr uid_t kNobody = 65534;

// A store of two plain notes, and the active file and audit file a run
// writes for it.
inline const std::string kTwoNotesStore =
    "{\"key\":\"k1\",\"content\":\"First note\"}\n{\"key\":\"k2\",\"content\":\"Second note\"}\n";
inline const std::string kTwoNotesActive =
    "{\"content\":\"first note\",\"key\":\"k1\",<U>}\n{\"content\":\"second note\",\"key\":\"k2\",<U>}\n";

// The run time stamp: the "ts" of the last record of an audit file (the
// summary record). Empty when the file holds no such record.
inline std::string runTimestamp(const std::string& audit) {
  size_t at = audit.rfind("\"ts\":");
  if (at == std::string::npos) return "";
  size_t begin = at + 5;
  size_t end = begin;
  while (end < audit.size() && audit[end] >= '0' && audit[end] <= '9') ++end;
  return audit.substr(begin, end - begin);
}

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The "local_" members of an active row that names no path and no
// identifier, with the run time stamp left as <TS>.
inline const std::string kUnanchoredLocals =
    R"("local_anchors":{"files":[],"symbols":[],"existing_files":[],"missing_files":[]},)"
    R"("local_confidence":"medium","local_reasons":["unanchored_memory"],)"
    R"("local_sanitized_ts":<TS>,"local_status":"active")";

// Fills the placeholders of an expected file: <U> becomes the members of an
// unanchored active row and <TS> the run time stamp. The tool escapes "<" and
// ">" in every text it writes, so neither placeholder can occur in real
// output.
inline std::string expand(std::string expected, const std::string& ts) {
  replaceAll(expected, "<U>", kUnanchoredLocals);
  replaceAll(expected, "<TS>", ts);
  return expected;
}

// Checks a finished successful run: exit status 0, nothing on either stream,
// and both files holding exactly the expected bytes.
inline void expectOutputs(const ToolRun& run, const std::string& activePath, const std::string& auditPath,
                          const std::string& expectedActive, const std::string& expectedAudit) {
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  std::string audit = readFile(auditPath);
  std::string ts = runTimestamp(audit);
  ASSERT_FALSE(ts.empty()) << "no summary record in the audit file:\n" << audit;
  EXPECT_EQ(readFile(activePath), expand(expectedActive, ts));
  EXPECT_EQ(audit, expand(expectedAudit, ts));
}

// The summary record with the seven counters, in their written order.
inline std::string summaryLine(int active, int duplicateContent, int duplicateKey, int filteredNoise, int invalidJSON,
                               int needsReview, int staleCandidate) {
  return R"({"action":"summary","summary":{"active":)" + std::to_string(active) +
         R"(,"duplicate_content":)" + std::to_string(duplicateContent) + R"(,"duplicate_key":)" +
         std::to_string(duplicateKey) + R"(,"filtered_noise":)" + std::to_string(filteredNoise) +
         R"(,"invalid_json":)" + std::to_string(invalidJSON) + R"(,"needs_review":)" + std::to_string(needsReview) +
         R"(,"stale_candidate":)" + std::to_string(staleCandidate) + R"(},"ts":<TS>})" + "\n";
}

inline const std::string kTwoNotesAudit = summaryLine(2, 0, 0, 0, 0, 0, 0);

}  // namespace ks::testing
