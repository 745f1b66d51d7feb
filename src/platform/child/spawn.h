// What the two ways of running a child share (process.cpp with its streams on
// the null device, run_streaming.cpp with pipes): the launch, its group known
// to the stop handler, the wait with a deadline, the pipes and the poll()
// timeouts. For platform/child/ only.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child/child_wake.h"
#include "platform/child/process.h"
#include "platform/os/descriptor.h"
#include "platform/os/signals.h"

namespace ks {

using ChildClock = std::chrono::steady_clock;

// Keeps the child's group known to the stop handler while the child may run.
class GroupOnStop {
 public:
  explicit GroupOnStop(pid_t group) { killGroupOnStop(group); }
  ~GroupOnStop() { killGroupOnStop(0); }
  GroupOnStop(const GroupOnStop&) = delete;
  GroupOnStop& operator=(const GroupOnStop&) = delete;
};

// Which of the child's standard streams are pipes to the tool; the others
// are on the null device.
struct ChildPipes {
  bool input = false;
  bool output = false;
  bool errors = false;
  int outputBytes = 0;  // what the output pipe is asked to hold (StreamStart::outputPipeBytes)
};

// A child that startChild launched, with what the wait for it needs.
struct StartedChild {
  ChildWake wake;  // armed before the launch
  pid_t pid = -1;
  std::optional<GroupOnStop> group;
  ChildClock::time_point deadline;  // `limit` from just before the launch
  // The tool's ends of the pipes asked for (none held otherwise), non-blocking,
  // so that one poll() watches them all. Only the child holds the other ends:
  // its exit closes its output, and its not reading leaves the writes to its
  // input with EPIPE.
  Descriptor toChild;
  Descriptor fromChild;
  Descriptor fromChildErrors;
};

// Starts `argv[0]` (no shell) with the tool's environment, in a process group
// of its own, every signal at its default action and none blocked (whatever
// the tool has set up), its standard streams as `pipes` asks. Arms
// `child.wake` first. The stop signals are held from the launch until
// `child.group` knows the child's group, so that none can leave the child
// running. Fails with "start <argv[0]>: <cause>" ("start: ..." with EINVAL
// for an empty `argv`); posix_spawn returns the exec failure itself (ENOENT,
// EACCES, ENOEXEC, a missing interpreter) on the systems the tool runs on
// (glibc, musl, macOS), rather than a child that exits with 127.
//
//   StartedChild child;
//   if (Status s = startChild({"/usr/bin/rg", "--version"}, {.output = true}, 5s, child); !s) ...
//   ... read child.fromChild ...; awaitChild(child.pid, child.wake, child.deadline, "/usr/bin/rg")
Status startChild(const std::vector<std::string>& argv, ChildPipes pipes, std::chrono::milliseconds limit,
                  StartedChild& child);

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

// The timeout for a poll() that must end by `deadline`: the milliseconds left,
// rounded up so that the last poll() does not end just short of it, at most
// INT_MAX; 0 once the deadline has passed.
int pollTimeout(ChildClock::time_point deadline);

// Which ends of a pipe never block.
enum class PipeNonBlocking : uint8_t { neither, readEnd, writeEnd, both };

// Opens a pipe into `readEnd` and `writeEnd`, both close-on-exec (a child gets
// its end by dup2, which clears the flag on the copy only), the ends
// `nonBlocking` names non-blocking (never a child's end: the flag belongs to
// the open pipe, which the child's copy shares). pipe2 sets close-on-exec at
// once where the system has it; elsewhere it is set right after pipe(), which
// is enough for a tool with one thread. Fails with the cause alone; neither
// end is then held.
Status openPipe(Descriptor& readEnd, Descriptor& writeEnd, PipeNonBlocking nonBlocking);

}  // namespace ks
