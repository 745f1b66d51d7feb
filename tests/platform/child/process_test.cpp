#include "platform/child/process.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using testing::ScopedChdir;
using testing::ScopedEnv;
using testing::TempDir;
using testing::readFile;
using testing::writeFile;

void writeProgram(const std::string& path, const std::string& text, mode_t mode = 0755) {
  writeFile(path, text);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Open descriptors of this process, or -1 where /proc/self/fd is missing.
int openFdCount() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}

bool noChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(FindProgram, SearchesPathInOrder) {
  TempDir t;
  const std::string T = t.path();
  const std::string script = "#!/bin/sh\nexit 0\n";
  for (const char* d : {"a", "b", "noexec", "dir", "link", "dangling"}) ASSERT_EQ(mkdir(t.file(d).c_str(), 0755), 0);
  writeProgram(t.file("a/rg"), script);
  writeProgram(t.file("b/rg"), script);
  writeProgram(t.file("noexec/rg"), script, 0644);
  ASSERT_EQ(mkdir(t.file("dir/rg").c_str(), 0755), 0);
  ASSERT_EQ(symlink(t.file("a/rg").c_str(), t.file("link/rg").c_str()), 0);
  ASSERT_EQ(symlink(t.file("nowhere").c_str(), t.file("dangling/rg").c_str()), 0);
  writeProgram(t.file("rg"), script);  // reachable through "", "." and "a/.."
  ScopedChdir cwd(T);

  struct Case {
    std::optional<std::string> path;  // nullopt: PATH unset
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {T + "/a", T + "/a/rg"},
      {T + "/a/", T + "/a/rg"},
      {T + "/missing:" + T + "/a:" + T + "/b", T + "/a/rg"},
      {T + "/noexec:" + T + "/dir:" + T + "/dangling:" + T + "/b", T + "/b/rg"},
      {T + "/link", T + "/link/rg"},
      {T + "/noexec:" + T + "/dir", std::nullopt},
      // A winner reached through a relative element is refused; the search
      // does not go on to the absolute elements after it.
      {":" + T + "/a", std::nullopt},
      {T + "/missing::" + T + "/a", std::nullopt},
      {".:" + T + "/a", std::nullopt},
      {"a:" + T + "/b", std::nullopt},
      // Relative elements that hold no program are passed over.
      {"noexec:dir:" + T + "/b", T + "/b/rg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.value_or("<unset>"));
    EXPECT_EQ(findProgram("rg", c.path ? c.path->c_str() : nullptr), c.want);
  }
}

TEST(RunWithTimeLimit, ReportsExitStatusOrSignal) {
  TempDir t;
  struct Case {
    const char* body;
    bool exited;
    bool killed;
    int status;
  };
  const Case cases[] = {
      {"exit 0", true, false, 0},
      {"exit 3", true, false, 3},
      {"exit 255", true, false, 255},
      {"kill -TERM $$", false, true, SIGTERM},
      {"kill -KILL $$", false, true, SIGKILL},  // within the limit: not timed out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    writeProgram(t.file("prog"), std::string("#!/bin/sh\n") + c.body + "\n");
    auto out = runWithTimeLimit({t.file("prog")}, 10s);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->exited, c.exited);
    EXPECT_EQ(out->killed, c.killed);
    EXPECT_FALSE(out->timedOut);
    EXPECT_EQ(out->status, c.status);
  }
  EXPECT_TRUE(noChildLeft());
}

TEST(RunWithTimeLimit, PassesArgumentsEnvironmentAndDirectoryUnchanged) {
  TempDir t;
  writeProgram(t.file("probe"),
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"$KS_PROBE_OUT/args\"\n"
               "pwd > \"$KS_PROBE_OUT/cwd\"\n"
               "printf '%s' \"$KS_PROBE\" > \"$KS_PROBE_OUT/env\"\n"
               "if [ -d /proc/$$/fd ]; then\n"
               "  s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
               "  printf '%s\\n' \"$s\" > \"$KS_PROBE_OUT/streams\"\n"
               "fi\n"
               "echo noise; echo more noise >&2\n");
  ScopedEnv out("KS_PROBE_OUT", t.path().c_str());
  ScopedEnv probe("KS_PROBE", "inherited value");
  ScopedChdir cwd(t.path());

  auto r = runWithTimeLimit({t.file("probe"), "plain", "two words", "", "*", "$HOME", "-g", "!x/**", "a;b|c"}, 10s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(readFile(t.file("args")), "plain\ntwo words\n\n*\n$HOME\n-g\n!x/**\na;b|c\n");
  char buf[4096];
  ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
  EXPECT_EQ(readFile(t.file("cwd")), std::string(buf) + "\n");
  EXPECT_EQ(readFile(t.file("env")), "inherited value");
  if (access("/proc/self/fd", F_OK) == 0) {
    EXPECT_EQ(readFile(t.file("streams")), "/dev/null\n/dev/null\n/dev/null\n");
  }
}

// Whatever the tool has set up for itself (SIGPIPE ignored, stop signals
// blocked for a moment), the child starts with every signal at its default
// action, none blocked, in a process group of its own.
TEST(RunWithTimeLimit, ChildStartsWithDefaultSignalsInItsOwnGroup) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc/self/status";
  TempDir t;
  writeProgram(t.file("probe"),
               "#!/bin/sh\n"
               "read -r pid comm state ppid group rest < /proc/$$/stat\n"
               "[ \"$group\" = $$ ] && echo own > \"$KS_PROBE_OUT/group\"\n"
               // The shell blocks every signal for a moment whenever it
               // forks, so the masks are read without a fork: grep takes
               // the shell's place and reads its own.
               "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > \"$KS_PROBE_OUT/signals\"\n");
  ScopedEnv out("KS_PROBE_OUT", t.path().c_str());
  struct sigaction ignore {}, oldPipe {}, oldUsr {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigaction(SIGUSR1, &ignore, &oldUsr);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGUSR2);
  sigprocmask(SIG_BLOCK, &block, &oldMask);
  auto r = runWithTimeLimit({t.file("probe")}, 10s);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  sigaction(SIGUSR1, &oldUsr, nullptr);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->exited);
  // Masks of signals 1 to 64; the C library's spawn leaves its own two
  // internal real-time signals (32 and 33) ignored, which no program uses.
  const std::string masks = readFile(t.file("signals"));
  ASSERT_EQ(masks.size(), 2 * (8 + 16 + 1)) << masks;
  const unsigned long long blocked = std::stoull(masks.substr(8, 16), nullptr, 16);
  const unsigned long long ignored = std::stoull(masks.substr(25 + 8, 16), nullptr, 16);
  EXPECT_EQ(blocked, 0u) << masks;
  EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << masks;
  EXPECT_EQ(readFile(t.file("group")), "own\n");
}

TEST(RunWithTimeLimit, KillsAChildThatOutlivesTheLimit) {
  TempDir t;
  // The ignored signals stay ignored across exec, so only SIGKILL ends it.
  writeProgram(t.file("slow"), "#!/bin/sh\ntrap '' TERM INT HUP\nexec sleep 30\n");
  auto r = runWithTimeLimit({t.file("slow")}, 300ms);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->exited);
  EXPECT_TRUE(r->killed);
  EXPECT_TRUE(r->timedOut);
  EXPECT_EQ(r->status, SIGKILL);
  EXPECT_TRUE(noChildLeft());
}

TEST(RunWithTimeLimit, ProgramThatCannotStartIsAnError) {
  TempDir t;
  writeProgram(t.file("badinterp"), "#!/nonexistent/interpreter\n");
  writeProgram(t.file("garbage"), std::string("\x01\x02\x03\x04garbage\n", 12));
  writeProgram(t.file("noexec"), "#!/bin/sh\nexit 0\n", 0644);
  ASSERT_EQ(mkdir(t.file("dir").c_str(), 0755), 0);
  struct Case {
    std::string program;
    int err;
  };
  const Case cases[] = {
      {t.file("missing"), ENOENT},
      {t.file("badinterp"), ENOENT},
      {t.file("garbage"), ENOEXEC},
      {t.file("noexec"), EACCES},
      {t.file("dir"), EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    auto r = runWithTimeLimit({c.program, "arg"}, 10s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "start " + c.program + ": " + std::strerror(c.err));
    ASSERT_NE(r.error().cause(), nullptr);
    EXPECT_EQ(r.error().cause()->message(), std::strerror(c.err));
  }
  EXPECT_FALSE(runWithTimeLimit({}, 10s));
  EXPECT_TRUE(noChildLeft());
}

TEST(RunWithTimeLimit, LeavesNoZombieAndNoDescriptor) {
  TempDir t;
  writeProgram(t.file("ok"), "#!/bin/sh\nexit 1\n");
  writeProgram(t.file("slow"), "#!/bin/sh\nexec sleep 30\n");
  writeProgram(t.file("garbage"), "\x01\x02garbage\n");
  ASSERT_TRUE(runWithTimeLimit({t.file("ok")}, 10s));  // first use installs the handler
  const int before = openFdCount();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(runWithTimeLimit({t.file("ok")}, 10s));
    EXPECT_TRUE(runWithTimeLimit({t.file("slow")}, 100ms));
    EXPECT_FALSE(runWithTimeLimit({t.file("garbage")}, 10s));
  }
  EXPECT_TRUE(noChildLeft());
  if (before < 0) GTEST_SKIP() << "no /proc/self/fd to count descriptors";
  EXPECT_EQ(openFdCount(), before);
}

// The wait is for its own child only: another child that ends meanwhile
// wakes the wait but is neither collected nor mistaken for the one awaited.
TEST(RunWithTimeLimit, LeavesOtherChildrenToTheirOwner) {
  TempDir t;
  writeProgram(t.file("quick"), "#!/bin/sh\nexit 7\n");
  writeProgram(t.file("later"), "#!/bin/sh\nsleep 1\nexit 4\n");
  pid_t other = -1;
  std::string quick = t.file("quick");
  char* args[] = {quick.data(), nullptr};
  ASSERT_EQ(posix_spawn(&other, quick.c_str(), nullptr, nullptr, args, environ), 0);

  auto r = runWithTimeLimit({t.file("later")}, 10s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->status, 4);

  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(noChildLeft());
}

// A run with streamed output: what it printed, cut into lines, and how it
// ended. `stopAfter`: the receiver refuses the block that brings that many
// lines (or more).
struct Streamed {
  std::string output;
  std::vector<std::string> lines;
  std::optional<StreamOutcome> outcome;
  std::string error;
};
Streamed stream(const std::vector<std::string>& argv, std::string_view input, std::chrono::milliseconds limit = 10s,
                size_t stopAfter = SIZE_MAX) {
  Streamed s;
  auto r = runStreaming(
      argv, input,
      [&](std::string_view block) {
        EXPECT_FALSE(block.empty());
        EXPECT_LE(block.size(), 65536u);
        s.output.append(block);
        return static_cast<size_t>(std::count(s.output.begin(), s.output.end(), '\n')) < stopAfter;
      },
      limit);
  if (r) {
    s.outcome = *r;
  } else {
    s.error = r.error().message();
  }
  for (size_t start = 0; start < s.output.size();) {
    size_t end = s.output.find('\n', start);
    if (end == std::string::npos) end = s.output.size();
    s.lines.push_back(s.output.substr(start, end - start));
    start = end + 1;
  }
  return s;
}

TEST(RunStreaming, InputInOutputLineByLine) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  // More than a pipe holds each way: the child writes while the tool still
  // writes to it, and neither may wait for the other.
  std::string big;
  std::vector<std::string> bigLines;
  for (int i = 0; i < 40000; ++i) {
    bigLines.push_back("identifier_number_" + std::to_string(i));
    big += bigLines.back() + "\n";
  }
  const Case cases[] = {
      {"", {}},
      {"one\n", {"one"}},
      {"one\ntwo", {"one", "two"}},  // a last line without a line feed
      {"\n\nx\n", {"", "", "x"}},
      {std::string(200000, 'a') + "\nb\n", {std::string(200000, 'a'), "b"}},
      {big, bigLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 20));
    Streamed s = stream({"/bin/cat"}, c.input);
    ASSERT_TRUE(s.outcome) << s.error;
    EXPECT_TRUE(s.outcome->child.exited);
    EXPECT_EQ(s.outcome->child.status, 0);
    EXPECT_FALSE(s.outcome->stopped);
    EXPECT_EQ(s.lines, c.lines);
  }
  EXPECT_TRUE(noChildLeft());
}

TEST(RunStreaming, StatusStreamsAndAChildThatReadsNothing) {
  TempDir t;
  writeProgram(t.file("prog"),
               "#!/bin/sh\n"
               "printf 'out\\n'; printf 'err\\n' >&2\n"
               "if [ -d /proc/$$/fd ]; then readlink /proc/$$/fd/2; fi\n"
               "exit 3\n");
  // Far more input than a pipe holds, never read: the writes end with EPIPE,
  // not with a SIGPIPE that would end the test.
  Streamed s = stream({t.file("prog")}, std::string(1 << 22, 'x'));
  ASSERT_TRUE(s.outcome) << s.error;
  EXPECT_TRUE(s.outcome->child.exited);
  EXPECT_EQ(s.outcome->child.status, 3);
  std::vector<std::string> want = {"out"};
  if (access("/proc/self/fd", F_OK) == 0) want.push_back("/dev/null");
  EXPECT_EQ(s.lines, want);
  EXPECT_TRUE(noChildLeft());
}

// Standard error read beside the output when asked for, in its own blocks,
// both streams whole however the child interleaves them.
TEST(RunStreaming, StandardErrorHandedOverWhenAsked) {
  TempDir t;
  writeProgram(t.file("prog"),
               "#!/bin/sh\n"
               "i=0; while [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done\n"
               "exit 2\n");
  std::string out, err, want;
  for (int i = 0; i < 3000; ++i) want += "err " + std::to_string(i) + "\n";
  auto r = runStreaming(
      {t.file("prog")}, "",
      [&](std::string_view block) {
        out.append(block);
        return true;
      },
      10s, [&](std::string_view block) { err.append(block); });
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->child.exited);
  EXPECT_EQ(r->child.status, 2);
  EXPECT_FALSE(r->child.timedOut);
  EXPECT_EQ(err, want);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3000);
  EXPECT_TRUE(noChildLeft());
}

TEST(RunStreaming, StopsWhenTheOutputIsRefused) {
  TempDir t;
  // Endless output, and a grandchild in the same group holding the pipe.
  writeProgram(t.file("yes"), "#!/bin/sh\nsleep 30 &\nwhile :; do echo line; done\n");
  Streamed refused = stream({t.file("yes")}, "", 10s, 3);
  ASSERT_TRUE(refused.outcome) << refused.error;
  EXPECT_TRUE(refused.outcome->stopped);
  EXPECT_TRUE(refused.outcome->child.killed);
  EXPECT_FALSE(refused.outcome->child.timedOut);
  ASSERT_GE(refused.lines.size(), 3u);
  EXPECT_EQ(refused.lines[2], "line");
  EXPECT_TRUE(noChildLeft());
}

TEST(RunStreaming, KillsTheGroupAtTheLimit) {
  TempDir t;
  // The output stays open in the background child after the shell is gone.
  writeProgram(t.file("slow"), "#!/bin/sh\necho first\ntrap '' TERM INT HUP\nsleep 30 &\nexec sleep 30\n");
  Streamed s = stream({t.file("slow")}, "", 300ms);
  ASSERT_TRUE(s.outcome) << s.error;
  EXPECT_FALSE(s.outcome->stopped);
  EXPECT_TRUE(s.outcome->child.killed);
  EXPECT_TRUE(s.outcome->child.timedOut);
  EXPECT_EQ(s.outcome->child.status, SIGKILL);
  EXPECT_EQ(s.lines, (std::vector<std::string>{"first"}));
  EXPECT_TRUE(noChildLeft());
}

// Waits, within a generous bound, for `path` to exist; whether it came.
bool appears(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    usleep(10000);
  }
  return false;
}

// The work given to run meanwhile goes on while the child runs, before any
// of its output is read; the output then arrives whole, in order.
TEST(RunStreaming, WorkMeanwhileOverlapsTheChild) {
  TempDir t;
  writeProgram(t.file("prog"), "#!/bin/sh\necho first\n: > \"$1\"\necho second\n");
  std::string out;
  bool childRan = false;
  size_t readBefore = SIZE_MAX;
  auto r = runStreaming(
      {t.file("prog"), t.file("mark")}, "",
      [&](std::string_view block) {
        out.append(block);
        return true;
      },
      10s, {},
      {.meanwhile =
           [&] {
             readBefore = out.size();
             childRan = appears(t.file("mark"));
           }});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(childRan);
  EXPECT_EQ(readBefore, 0u);
  EXPECT_TRUE(r->child.exited);
  EXPECT_EQ(r->child.status, 0);
  EXPECT_EQ(out, "first\nsecond\n");
  EXPECT_TRUE(noChildLeft());
}

// Asked for a larger output pipe, the child writes more than the system's
// 64 KiB while nothing is read, and goes on; the tool then reads it all.
TEST(RunStreaming, LargerOutputPipeHoldsWhatComesMeanwhile) {
#if !defined(__linux__) || defined(KS_PORTABLE)
  GTEST_SKIP() << "the pipe size is asked for on Linux only";
#endif
  TempDir t;
  writeProgram(t.file("prog"), "#!/bin/sh\nhead -c 600000 /dev/zero | tr '\\0' a\necho\n: > \"$1\"\n");
  std::string out;
  bool wroteAll = false;
  auto r = runStreaming(
      {t.file("prog"), t.file("mark")}, "",
      [&](std::string_view block) {
        out.append(block);
        return true;
      },
      60s, {}, {.meanwhile = [&] { wroteAll = appears(t.file("mark")); }, .outputPipeBytes = 1 << 20});
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(wroteAll);
  EXPECT_TRUE(r->child.exited);
  EXPECT_EQ(r->child.status, 0);
  EXPECT_EQ(out, std::string(600000, 'a') + "\n");
  EXPECT_TRUE(noChildLeft());
}

TEST(RunStreaming, ProgramThatCannotStartIsAnErrorAndLeavesNothingOpen) {
  TempDir t;
  writeProgram(t.file("badinterp"), "#!/nonexistent/interpreter\n");
  ASSERT_TRUE(stream({"/bin/true"}, "x").outcome);  // first use installs the handler
  const int before = openFdCount();
  Streamed s = stream({t.file("badinterp")}, "input\n");
  EXPECT_FALSE(s.outcome);
  EXPECT_EQ(s.error, "start " + t.file("badinterp") + ": " + std::strerror(ENOENT));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(stream({"/bin/cat"}, "a\nb\n").outcome);
  EXPECT_TRUE(noChildLeft());
  if (before < 0) GTEST_SKIP() << "no /proc/self/fd to count descriptors";
  EXPECT_EQ(openFdCount(), before);
}

}  // namespace
}  // namespace ks
