// Killing the tool at any moment while it rewrites the knowledge file in
// place must leave either the old store or the complete new active set.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

pid_t startTool(const TempDir& dir) {
  std::string k = dir.file("knowledge.jsonl");
  std::string u = dir.file("audit.jsonl");
  std::string root = dir.file("project");
  return testing::startCommand(
      testing::commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", u, "-project-root", root}));
}

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.find(".tmp-") != std::string::npos) names.push_back(n);
  }
  closedir(d);
  return names;
}

std::string makeStore() {
  std::string store;
  const int lines = testing::kUnderSanitizers ? 4000 : 20000;
  for (int i = 0; i < lines; ++i) {
    std::string n = std::to_string(i);
    store += "{\"key\":\"entry-" + n + "\",\"ts\":" + n + ",\"type\":\"note\",\"content\":\"The handler in src/mod" +
             std::to_string(i % 50) + ".py keeps request " + n +
             " in a cache; see `load_config` and Render() before changing it\",\"tags\":[\"x\",\"y\"]}\n";
    if (i % 97 == 0) store += "{broken line\n";
  }
  return store;
}

TEST(InterruptedRun, StoreIsOldOrCompleteAtEveryMoment) {
  TempDir dir;
  mkdir(dir.file("project").c_str(), 0755);
  mkdir(dir.file("project/src").c_str(), 0755);
  for (int i = 0; i < 50; i += 2) writeFile(dir.file("project/src/mod" + std::to_string(i) + ".py"), "x\n");
  const std::string original = makeStore();

  // A complete run gives the expected active set, and leaves no temporary file.
  writeFile(dir.file("knowledge.jsonl"), original);
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  const testing::Ending ending = testing::waitEnding(startTool(dir));
  clock_gettime(CLOCK_MONOTONIC, &t1);
  ASSERT_EQ(ending.code, 0);
  const std::string expected = testing::blankRunStamps(readFile(dir.file("knowledge.jsonl")));
  ASSERT_NE(expected, original);
  EXPECT_TRUE(leftovers(dir.path()).empty());
  long runNs = (t1.tv_sec - t0.tv_sec) * 1000000000L + (t1.tv_nsec - t0.tv_nsec);

  // Kill runs at moments spread over (and a little past) a whole run.
  const int kAttempts = testing::kUnderSanitizers ? 15 : 30;
  int sawOld = 0, sawNew = 0;
  for (int i = 0; i < kAttempts; ++i) {
    writeFile(dir.file("knowledge.jsonl"), original);
    pid_t pid = startTool(dir);
    long delay = runNs * i / (kAttempts - 8);
    timespec ts{delay / 1000000000L, delay % 1000000000L};
    nanosleep(&ts, nullptr);
    kill(pid, SIGKILL);
    testing::waitEnding(pid);
    std::string now = readFile(dir.file("knowledge.jsonl"));
    if (now == original) {
      ++sawOld;
    } else {
      ASSERT_EQ(testing::blankRunStamps(now), expected) << "store corrupted by a kill after " << delay << " ns";
      ++sawNew;
    }
  }
  // A kill right after the start always finds the old store; how many later
  // kills land after the rename depends on the machine's load, so only the
  // content of each outcome is checked, not their mix.
  EXPECT_GT(sawOld, 0);
  EXPECT_EQ(sawOld + sawNew, kAttempts);
}

}  // namespace
}  // namespace ks
