// Helpers shared by the end-to-end tests of how the tool writes a user's
// store: stores whose active file is shorter or longer than themselves, the
// ways a store comes to be written in place (a second link, a bind mount),
// stand-in searches that hold a run open, and the checks that skip a test
// where it cannot work.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

#define REQUIRE_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user"

#define REQUIRE_TRACING()                                                       \
  if (programPath("strace").empty()) GTEST_SKIP() << "strace is not installed"; \
  if (underLauncher()) GTEST_SKIP() << "the tool's system calls are the emulator's under a launcher"

namespace ks::testing {

inline struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

// The active file of a run over kTwoNotesStore, with the run time stamp
// taken from its audit file.
inline std::string expectedActive(const std::string& auditPath) {
  return expand(kTwoNotesActive, runTimestamp(readFile(auditPath)));
}

// A directory the unprivileged user can reach, with kTwoNotesStore readable
// in it as knowledge.jsonl and a folder "w" that everyone may write.
inline void openUp(const TempDir& dir) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  writeFile(dir.file("knowledge.jsonl"), kTwoNotesStore);
  makeDirs(dir.file("w"));
  ASSERT_EQ(chmod(dir.file("w").c_str(), 0777), 0);
}

// A store of `lines` entries whose active file is shorter than the store:
// each key `timesEach` times, the newest kept.
inline std::string shrinkingStore(int lines = 4000, int timesEach = 4) {
  std::string store;
  for (int i = 0; i < lines; ++i) {
    store += "{\"key\":\"k" + std::to_string(i % (lines / timesEach)) + "\",\"ts\":" + std::to_string(i) +
             ",\"content\":\"Version " + std::to_string(i) + " of a note that was written again and again\"}\n";
  }
  return store;
}

// The hook that mounts `source` over `point` in a mount namespace of the
// child's own, so that the mount vanishes with the child.
inline ChildHook bindMountOver(const std::string& source, const std::string& point) {
  return [source, point] {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
}

// How the store reaches the write in place.
enum class InPlace { secondLink, bindMount };

// Prepares `k` in `dir` as a store written in place; for a bind mount the
// returned hook mounts `k` over a second file in the child's own mount
// namespace (the child then writes through the mount into `k`), and the
// tool must be given the mount point `dir`/handed.jsonl, set in `target`.
inline ChildHook prepareInPlace(InPlace how, const TempDir& dir, const std::string& k, std::string& target) {
  target = k;
  if (how == InPlace::secondLink) {
    EXPECT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    return {};
  }
  target = dir.file("handed.jsonl");
  writeFile(target, "hidden under the mount\n");
  return bindMountOver(k, target);
}

// Quotes `word` for the shell.
inline std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Starts the tool without waiting, with `env` as its whole environment and
// its standard streams on the null device, or standard error on `errFile`.
inline pid_t startTool(const std::vector<std::string>& args, std::vector<std::string> env,
                       const std::string& errFile = "") {
  Command c = commandFor(args);
  c.env = std::move(env);
  c.errFile = errFile;
  return startCommand(c);
}

// The environment of a run whose rg is the stand-in in `dir`/bin.
inline std::vector<std::string> standInEnv(const TempDir& dir) {
  return {"PATH=" + dir.file("bin") + ":/usr/bin:/bin", "KS_TEST_DIR=" + dir.path()};
}

// A stand-in rg that says it is searching, then waits for the test's "go".
inline const char* const kWaitingRg =
    "#!/bin/sh\n"
    ": > \"$KS_TEST_DIR/searching\"\n"
    "i=0; while [ ! -e \"$KS_TEST_DIR/go\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
    "exit 1\n";

// Runs the tool on `dir` with the waiting rg, calls `meanwhile` once the
// search has started, lets the search end and returns how the tool ended.
// `ignoreTerm`: the tool is started with SIGTERM ignored.
inline Ending runAroundSearch(const TempDir& dir, const std::vector<std::string>& args, bool ignoreTerm,
                              const std::function<void(pid_t)>& meanwhile) {
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj"));
  writeProgram(dir.file("bin/rg"), kWaitingRg);
  Command c = commandFor(args);
  c.env = standInEnv(dir);
  c.errFile = dir.file("stderr");
  c.ignoreTerm = ignoreTerm;
  const pid_t tool = startCommand(c);
  EXPECT_TRUE(waitUntil([&] { return pathExists(dir.file("searching")); }));
  meanwhile(tool);
  writeFile(dir.file("go"), "");
  return waitEnding(tool);
}

}  // namespace ks::testing
