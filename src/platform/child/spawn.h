// What the two ways of running a child share (platform/process.cpp with its
// streams on the null device, platform/process_stream.cpp with pipes): the
// launch, its group known to the stop handler, the wait with a deadline.
// For platform/ only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child/process.h"
#include "platform/child/child_wake.h"
#include "platform/os/signals.h"

namespace ks {

using ChildClock = std::chrono::steady_clock;

// The child's standard streams: standard input from `inputFd`, standard
// output to `outputFd` and standard error to `errorFd` (descriptors of the
// tool's, duplicated into the child), each on the null device where it is -1.
class ChildStreams {
 public:
  explicit ChildStreams(int inputFd = -1, int outputFd = -1, int errorFd = -1);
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

// Keeps the child's group known to the stop handler while the child may run.
class GroupOnStop {
 public:
  explicit GroupOnStop(pid_t group) { killGroupOnStop(group); }
  ~GroupOnStop() { killGroupOnStop(0); }
  GroupOnStop(const GroupOnStop&) = delete;
  GroupOnStop& operator=(const GroupOnStop&) = delete;
};

// Starts `argv[0]` (no shell) with `streams`, in a process group of its
// own, every signal at its default action and none blocked (whatever the
// tool has set up), with the tool's environment. The stop signals are held
// from the launch until `group` knows the child's group, so that none can
// leave the child running. Returns the deadline: `limit` from just before
// the launch. Fails with the cause alone when the launch fails; posix_spawn
// returns the exec failure itself (ENOENT, EACCES, ENOEXEC, a missing
// interpreter) on the systems the tool runs on (glibc, musl, macOS), rather
// than a child that exits with 127.
Result<ChildClock::time_point> spawnChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                                          std::chrono::milliseconds limit, pid_t& pid,
                                          std::optional<GroupOnStop>& group);

// Gives up on a wait that failed with `errnum`: the child's group is killed
// and the child collected before the failure ("wait for <program>: ...") is
// returned. After ECHILD the child is no longer ours and is left be.
Error abandonChild(pid_t pid, const std::string& program, int errnum);

// Waits for `pid` until `deadline`, sleeping in poll() on the SIGCHLD pipe of
// `wake` (armed before the launch); kills the child's group with SIGKILL when
// the deadline passes first (the outcome then says `timedOut`), and always
// collects the child.
Result<ChildOutcome> awaitChild(pid_t pid, const ChildWake& wake, ChildClock::time_point deadline,
                                const std::string& program);

}  // namespace ks
