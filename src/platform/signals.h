// What the tool does when it is told to stop: SIGINT, SIGTERM and SIGHUP
// remove the temporary output file and end the search child's process group,
// then end the tool by the same signal; SIGPIPE and SIGXFSZ are ignored, so a
// closed pipe or a write past the file-size limit is a write error like any
// other.
//
// Example: a run writing out.jsonl is interrupted with Ctrl-C while
// ".out.jsonl.ks-3f9a2c" exists and rg (process group 4242) is running. The
// handler unlinks the temporary file, sends SIGKILL to group 4242, restores
// the default action of SIGINT and raises it again: the caller sees the usual
// "killed by SIGINT" status and out.jsonl is as it was.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string_view>

#include "base/error.h"

namespace ks {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (a signal that the
// caller ignores stays ignored) and ignores SIGPIPE and SIGXFSZ. Call once at
// start.
Status installStopHandlers();

// The temporary file to remove if a stop signal arrives: `name` (at most 255
// bytes) in the directory open as `dirFd`. One at a time; clear it once the
// file is renamed or removed.
void cleanupTempFileOnStop(int dirFd, std::string_view name);
void clearTempFileOnStop();

// The process group to kill if a stop signal arrives; 0 clears it.
void killGroupOnStop(pid_t group);

// Blocks the stop signals while alive, so that a step and the bookkeeping of
// its cleanup happen as one (a rename and forgetting the temporary name, a
// launch and recording the child's group). Pending signals arrive when it
// ends.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// The stop signals, for a child that must start with them at their defaults.
sigset_t stopSignals();

}  // namespace ks
