// What the tool does when it is told to stop. Every signal that can be caught
// and whose default action ends the process (INT, TERM, HUP, QUIT, USR1,
// USR2, ALRM, VTALRM, PROF, XCPU, and where the system has them POLL, PWR,
// STKFLT and the real-time signals) is a stop signal: the handler removes the
// registered temporary file and ends the search child's process group, then
// ends the tool by the same signal. A stop signal the caller ignores (nohup,
// a background job of a script) stays ignored. SIGPIPE and SIGXFSZ are
// ignored, so a closed pipe or a write past the file-size limit is a write
// error like any other. The signals that report a fault of the tool itself
// (SEGV, BUS, ILL, FPE, ABRT, TRAP, SYS) keep their default action.
//
// Example: a run writing out.jsonl is interrupted with Ctrl-\ while
// ".out.jsonl.tmp-k3J9aQ" exists and rg (process group 4242) is running. The
// handler unlinks the temporary file, sends SIGKILL to group 4242, restores
// the default action of SIGQUIT and raises it again: the caller sees the
// usual death by SIGQUIT and out.jsonl is as it was.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string_view>

#include "base/error.h"

namespace ks {

// Installs the handler for every stop signal the caller does not ignore and
// ignores SIGPIPE and SIGXFSZ. Call once at start.
Status installStopHandlers();

// The temporary file that a stop signal removes: `name` (at most 255 bytes)
// in the folder open as `dirFd`. One at a time. registerTempFile() is called
// with the file's creation, forgetTempFile() with its rename or removal, each
// pair with the stop signals held (platform/temp_file.h does both).
void registerTempFile(int dirFd, std::string_view name);
void forgetTempFile();

// The process group to kill if a stop signal arrives; 0 clears it.
void killGroupOnStop(pid_t group);

// Blocks the stop signals while alive, so that a step and the bookkeeping of
// its cleanup happen as one (a rename and forgetting the temporary name, a
// launch and recording the child's group), or so that an overwrite runs to
// its end. Pending signals arrive when it ends.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Keeps the stop signals blocked when the current StopSignalsHeld ends, until
// releaseStopSignals(): for an error that must reach the user before a stop
// signal that came meanwhile ends the run, such as the name of the file that
// holds the only complete new content after an overwrite failed half way.
void holdStopSignalsUntilReported();
// Lets the stop signals in again; one that is pending ends the run now.
// `main` calls it once the error is printed.
void releaseStopSignals();

// The stop signals.
sigset_t stopSignals();

}  // namespace ks
