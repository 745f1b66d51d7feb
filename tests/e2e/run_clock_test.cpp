// The run's time stamp is the wall clock at the run: never a second before
// the moment the run was started.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// A clock that is only updated once per timer tick can be up to a tick
// behind the wall clock, so about one run in a few hundred that starts just
// after a second begins would be stamped with the second before. Many quick
// runs on an empty store show it; only the order is checked, no time.
TEST(RunClock, TimeStampIsNeverBeforeTheLaunch) {
  // The audit trail comes through standard output and the active file goes
  // to the null device: no run waits for a file to reach the disk.
  TempDir dir;
  const Invocation inv{
      {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", "/dev/null", "-audit-file", "/dev/stdout"},
      dir.path(),
      "/usr/bin:/bin"};
  // Under the sanitizers or through a launcher (an emulator) each run costs
  // many times more.
  const int runs = kUnderSanitizers || underLauncher() ? 200 : 2000;
  int early = 0;
  std::string firstEarly;
  for (int i = 0; i < runs; ++i) {
    timespec before{};
    ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &before), 0);
    ToolRun run = runTool(inv);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string ts = runTimestamp(run.out);
    ASSERT_FALSE(ts.empty()) << run.out;
    if (std::stoll(ts) < static_cast<int64_t>(before.tv_sec)) {
      if (early++ == 0) firstEarly = ts + " < " + std::to_string(before.tv_sec);
    }
  }
  EXPECT_EQ(early, 0) << "runs stamped before their launch, of " << runs << "; first: " << firstEarly;
}

}  // namespace
}  // namespace ks::testing
