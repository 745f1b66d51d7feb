// Taking turns on the run's files: which holder makes a run wait and which
// does not, the message when the wait is over, a store replaced by a rename
// while the run waits, and nothing left behind. Another run is played by a
// second open of the file or folder in this process (flock locks belong to
// the open, so two opens in one process conflict as two processes would).
#include "platform/write/run_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace ks {
namespace {

using namespace std::chrono_literals;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Holds a lock on `path` (a file or a folder) for its lifetime.
class Holder {
 public:
  Holder(const std::string& path, int how) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, how | LOCK_NB), 0) << path;
  }
  ~Holder() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Whether another open of `path` could take an exclusive lock now.
bool lockable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return ok;
}

std::set<std::string> namesIn(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = ::readdir(d)) names.insert(e->d_name);
  ::closedir(d);
  return names;
}

// Who holds what, and whether a run with these files must wait. The store
// k.jsonl and the audit file exist; new.jsonl does not.
TEST(RunLock, WaitsExactlyForWhatAnotherRunWrites) {
  struct Case {
    const char* name;
    const char* held;  // "k", "folder"
    int how;
    std::vector<LockedPath> paths;
    const char* waitsFor;  // the path named in the error; nullptr: no wait
  } cases[] = {
      {"in place, store held by a reader", "k", LOCK_SH, {{"k.jsonl", false}, {"k.jsonl", true}}, "k.jsonl"},
      {"reading, store held by a writer", "k", LOCK_EX, {{"k.jsonl", false}, {"audit.jsonl", true}}, "k.jsonl"},
      {"reading, store held by a reader", "k", LOCK_SH, {{"k.jsonl", false}, {"audit.jsonl", true}}, nullptr},
      {"creating a file, folder held by a reader", "folder", LOCK_SH, {{"k.jsonl", false}, {"new.jsonl", true}},
       "new.jsonl"},
      {"existing files, folder held by a reader", "folder", LOCK_SH, {{"k.jsonl", false}, {"audit.jsonl", true}},
       nullptr},
      {"existing files, folder held by a creator", "folder", LOCK_EX, {{"k.jsonl", false}, {"audit.jsonl", true}},
       "k.jsonl"},
      {"nothing configured", "k", LOCK_EX, {{"", false}, {"", true}}, nullptr},
      {"a device", "k", LOCK_EX, {{"/dev/null", true}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::ScopedChdir in(dir.path());
    writeFile("k.jsonl", "{}\n");
    writeFile("audit.jsonl", "");
    const std::set<std::string> before = namesIn(".");
    Holder other(std::string(c.held) == "k" ? "k.jsonl" : ".", c.how);
    Result<RunLock> lock = RunLock::acquire(c.paths, 50ms);
    if (c.waitsFor) {
      ASSERT_FALSE(lock);
      EXPECT_EQ(lock.error().message(),
                "lock " + std::string(c.waitsFor) + ": another run holds it (waited 50 milliseconds)");
    } else {
      ASSERT_TRUE(lock) << lock.error().message();
    }
    EXPECT_EQ(namesIn("."), before);
  }
}

// What the run locks it keeps until the lock ends, and then lets go of all.
TEST(RunLock, HoldsUntilItEnds) {
  TempDir dir;
  const std::string k = dir.file("k.jsonl");
  writeFile(k, "{}\n");
  const LockedPath paths[] = {{k, false}, {k, true}, {dir.file("new.jsonl"), true}};
  {
    Result<RunLock> lock = RunLock::acquire(paths, 50ms);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->size(), 2u);  // the store and its folder, each once
    EXPECT_FALSE(lockable(k));
    EXPECT_FALSE(lockable(dir.path()));
    Result<RunLock> second = RunLock::acquire(paths, 20ms);
    EXPECT_FALSE(second);
  }
  EXPECT_TRUE(lockable(k));
  EXPECT_TRUE(lockable(dir.path()));
}

// The run before renames its result over the store and ends while this run
// waits: this run ends up holding the new store, not the file that was
// replaced.
TEST(RunLock, StoreReplacedByARenameWhileWaiting) {
  TempDir dir;
  const std::string k = dir.file("k.jsonl");
  writeFile(k, "old\n");
  const LockedPath paths[] = {{k, false}, {k, true}};
  Holder before(k, LOCK_EX);
  std::thread firstRun([&] {
    std::this_thread::sleep_for(100ms);
    writeFile(dir.file("result"), "new\n");
    ASSERT_EQ(::rename(dir.file("result").c_str(), k.c_str()), 0);
    before.release();
  });
  Result<RunLock> lock = RunLock::acquire(paths, 10s);
  firstRun.join();
  ASSERT_TRUE(lock) << lock.error().message();
  EXPECT_EQ(readFile(k), "new\n");
  EXPECT_FALSE(lockable(k)) << "the replaced file is locked, not the store";
}

}  // namespace
}  // namespace ks
