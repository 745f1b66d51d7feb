// What the two ways of running a child share (platform/process.cpp with its
// streams on the null device, platform/process_stream.cpp with pipes): the
// attributes it starts with, its group known to the stop handler, the wait
// with a deadline. For platform/ only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/process.h"
#include "platform/process_child_wake.h"
#include "platform/signals.h"

namespace ks {

using ChildClock = std::chrono::steady_clock;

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

// The child's standard streams: standard input from `inputFd` and standard
// output to `outputFd` (a descriptor of the tool's, duplicated into the
// child), each on the null device where it is -1; standard error always on
// the null device.
class ChildStreams {
 public:
  explicit ChildStreams(int inputFd = -1, int outputFd = -1);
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

// The argument vector of posix_spawn: pointers to the texts of `argv`,
// which must outlive it, and a null pointer.
std::vector<char*> spawnArguments(const std::vector<std::string>& argv);

// Keeps the child's group known to the stop handler while the child may run.
class GroupOnStop {
 public:
  explicit GroupOnStop(pid_t group) { killGroupOnStop(group); }
  ~GroupOnStop() { killGroupOnStop(0); }
  GroupOnStop(const GroupOnStop&) = delete;
  GroupOnStop& operator=(const GroupOnStop&) = delete;
};

// The tool's environment, which a child inherits unchanged.
char** childEnvironment();

// Gives up on a wait that failed with `errnum`: the child's group is killed
// and the child collected before the failure ("wait for <program>: ...") is
// returned. After ECHILD the child is no longer ours and is left be.
Error abandonChild(pid_t pid, const std::string& program, int errnum);

// Waits for `pid` until `deadline`, sleeping in poll() on the SIGCHLD pipe of
// `wake` (armed before the launch); kills the child's group with SIGKILL when
// the deadline passes first, and always collects the child.
Result<ChildOutcome> awaitChild(pid_t pid, const ChildWake& wake, ChildClock::time_point deadline,
                                const std::string& program);

}  // namespace ks
