/*
 * Launches a child without pipes, then waits for its end or deadline.
 */
#include "platform/child/process.h"

#include "platform/child/spawn.h"

namespace ks {

Result<ChildOutcome> runWithTimeLimit(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  StartedChild child;
  if (Status s = startChild(argv, {}, limit, child); !s) return fail(s.error());
  // An empty `argv` has already failed in startChild.
  return awaitChild(child.pid, child.wake, child.deadline, argv[0]);
}

}  // namespace ks
