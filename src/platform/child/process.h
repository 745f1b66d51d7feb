// Finding a program on PATH and running it with a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ks {

// Searches the ":"-separated directories of `pathEnv` (an empty element is
// ".") for `name`: the first candidate that exists, is not a directory and is
// executable. Returns nothing when PATH is unset or empty, when no candidate
// qualifies, or when the first qualifying candidate is not an absolute path.
std::optional<std::string> findProgram(const std::string& name, const char* pathEnv);

// How a child ended.
struct ChildOutcome {
  bool exited = false;  // ended normally; `status` holds its exit status
  int status = 0;
  bool killed = false;  // ended by a signal (including the kill at the time limit);
                        // `status` then holds the signal number
  bool timedOut = false;  // killed because it still ran at the time limit
};

// Runs `argv[0]` with `argv` (no shell), standard streams on /dev/null, the
// caller's environment and working directory, in a process group of its own,
// with every signal at its default action and an empty signal mask. Kills the
// whole group with SIGKILL when the child still runs after `limit`, and always
// reaps the child. While it runs, a stop signal to the tool kills the group
// too (see platform/signals.h). Fails only when the program cannot be started
// ("start <argv[0]>: <reason>") or waiting for it fails ("wait for <argv[0]>:
// <reason>"). The first call installs a SIGCHLD handler that stays and acts
// only during a wait, and unblocks SIGCHLD.
Result<ChildOutcome> runWithTimeLimit(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// What runStreaming does between the child's launch and the first read of
// its output.
struct StreamStart {
  // Work that goes on while the child starts and runs; its output waits in
  // the pipe meanwhile. The time limit counts from the launch, before it.
  std::function<void()> meanwhile;
  // Bytes the pipe of the child's standard output is asked to hold, so that
  // the child is not held up while `meanwhile` runs: on Linux (F_SETPIPE_SZ),
  // up to what the system lets a user ask (1 MiB unless configured); 0, or
  // where refused or unsupported, the system's size (64 KiB on Linux).
  int outputPipeBytes = 0;
};

// How a run with streamed output ended.
struct StreamOutcome {
  ChildOutcome child;
  bool stopped = false;  // the receiver refused the output; the group was killed
};

// Runs `argv[0]` as runWithTimeLimit does (no shell, the caller's environment
// and working directory, a process group of its own, the whole group killed
// at `limit`), but with `input` written to its standard input, which is then
// closed, and its standard output read as it comes: each block read goes to
// `onOutput` (blocks are cut wherever the reads end, up to 64 KiB each).
// Standard error goes to the null device, or, when `onError` is given, is
// read as it comes too and handed to it in blocks of its own. When
// `onOutput` returns false, the group is killed at once and `stopped` is set;
// nothing more is handed over. `start` runs its work once the child is
// launched, before the first read. Memory: `input` and one block. Fails only when the program cannot be
// started ("start <argv[0]>: <reason>") or waiting for it fails ("wait for
// <argv[0]>: <reason>").
//
//   runStreaming({"/usr/bin/sort"}, "b\na\n", [&](std::string_view b) { seen += b; return true; }, 5s)
//   gives "a\nb\n" (in one block or more), then an outcome with exited and status 0.
Result<StreamOutcome> runStreaming(const std::vector<std::string>& argv, std::string_view input,
                                   const std::function<bool(std::string_view block)>& onOutput,
                                   std::chrono::milliseconds limit,
                                   const std::function<void(std::string_view block)>& onError = {},
                                   const StreamStart& start = {});

}  // namespace ks
