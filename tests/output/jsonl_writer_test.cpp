/*
 * Runs writeJSONLines against real files in a fresh temporary directory and checks both the result
 * and what is left around it. Small helpers build one-key rows, count directory entries and read
 * permission bits; the entry count is what reveals a stray file after success or failure. Two
 * tests change process-wide state, the umask and the system-call table, and put it back before
 * they end. The pipe test forks a second process to act as the reader.
 */
#include "output/jsonl_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/os/system_calls.h"
#include "reference/simple_forms.h"
#include "test_util.h"

namespace ks {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::vector<Value> rows(std::initializer_list<const char*> keys) {
  std::vector<Value> out;
  for (const char* k : keys) {
    Value v = Value::object();
    v.set("key", Value(k));
    out.push_back(std::move(v));
  }
  return out;
}

// Skips only "." and "..", so a leftover file whose name starts with a dot is still counted.
int countEntries(const std::string& dir) {
  int n = 0;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  closedir(d);
  return n;
}

// The mask drops the file-type bits: a regular file's 0100600 compares as 0600.
mode_t modeOf(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(WriteJSONLines, OneLinePerRowAndEmptyFileForNoRows) {
  TempDir dir;
  std::string path = dir.file("out.jsonl");
  writeFile(path, "old content\n");
  ASSERT_TRUE(writeJSONLines(path, rows({"a", "b"})));
  EXPECT_EQ(readFile(path), "{\"key\":\"a\"}\n{\"key\":\"b\"}\n");
  // The file holds two rows at this point, so an empty result proves the old content was replaced.
  ASSERT_TRUE(writeJSONLines(path, std::vector<Value>{}));
  EXPECT_EQ(readFile(path), "");
  EXPECT_EQ(countEntries(dir.path()), 1);  // no temporary file left behind
}

TEST(WriteJSONLines, PermissionsKeptForExistingAndUmaskForNew) {
  TempDir dir;
  std::string existing = dir.file("existing.jsonl");
  writeFile(existing, "x\n");
  chmod(existing.c_str(), 0600);
  ASSERT_TRUE(writeJSONLines(existing, rows({"a"})));
  EXPECT_EQ(modeOf(existing), 0600u);

  // New files are expected to get 0666 less the umask: 0666 & ~022 is 0644, and 0666 & ~077 is
  // 0600 below.
  mode_t old = umask(022);
  std::string fresh = dir.file("fresh.jsonl");
  ASSERT_TRUE(writeJSONLines(fresh, rows({"a"})));
  EXPECT_EQ(modeOf(fresh), 0644u);
  umask(077);
  std::string fresh2 = dir.file("fresh2.jsonl");
  ASSERT_TRUE(writeJSONLines(fresh2, rows({"a"})));
  EXPECT_EQ(modeOf(fresh2), 0600u);
  umask(old);
}

TEST(WriteJSONLines, SymlinkIsFollowedAndItsTargetReplaced) {
  TempDir dir;
  std::string target = dir.file("real.jsonl");
  std::string link = dir.file("link.jsonl");
  writeFile(target, "old\n");
  // A relative link target resolves against the link's own directory, not the working directory,
  // so this names `target`.
  ASSERT_EQ(symlink("real.jsonl", link.c_str()), 0);
  ASSERT_TRUE(writeJSONLines(link, rows({"a"})));
  EXPECT_EQ(readFile(target), "{\"key\":\"a\"}\n");
  struct stat st;
  // lstat examines the link itself; stat would follow it and report a regular file.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(WriteJSONLines, MissingDirectoryFailsAndCreatesNothing) {
  TempDir dir;
  std::string path = dir.file("missing/out.jsonl");
  Status s = writeJSONLines(path, rows({"a"}));
  ASSERT_FALSE(s);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // system's reason open.
  EXPECT_EQ(s.error().message().rfind("write " + path + ": ", 0), 0u) << s.error().message();
  EXPECT_EQ(countEntries(dir.path()), 0);
}

ssize_t failingWrite(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(WriteJSONLines, FailedWriteLeavesPreviousFileIntact) {
  TempDir dir;
  std::string path = dir.file("store.jsonl");
  writeFile(path, "precious\n");
  // Copies the real table and replaces one entry, so every call except write still reaches the
  // system.
  SystemCalls calls = realSystemCalls();
  calls.write = failingWrite;
  setSystemCallsForTesting(&calls);
  Status s = writeJSONLines(path, rows({"a", "b"}));
  // Uninstalled before the assertions: a failing ASSERT returns from the test, and the table would
  // then point at a dead local.
  setSystemCallsForTesting(nullptr);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message().rfind("write " + path + ": ", 0), 0u) << s.error().message();
  EXPECT_NE(s.error().message().find("No space left on device"), std::string::npos);
  EXPECT_EQ(readFile(path), "precious\n");
  EXPECT_EQ(countEntries(dir.path()), 1);
}

TEST(WriteJSONLines, UnencodableRowFailsBeforeTouchingTheFile) {
  TempDir dir;
  std::string path = dir.file("out.jsonl");
  writeFile(path, "old\n");
  std::vector<Value> bad = rows({"a"});
  // JSON has no form for NaN, so this row cannot be encoded.
  bad[0].set("n", Value(std::nan("")));
  Status s = writeJSONLines(path, bad);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message().rfind("marshal row for " + path + ": ", 0), 0u) << s.error().message();
  EXPECT_EQ(readFile(path), "old\n");
  EXPECT_EQ(countEntries(dir.path()), 1);
}

TEST(WriteJSONLines, DirectoryAtThePathFailsAndStaysADirectory) {
  TempDir dir;
  std::string path = dir.file("out");
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  Status s = writeJSONLines(path, rows({"a"}));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "write " + path + ": open " + path + ": Is a directory");
  EXPECT_EQ(countEntries(dir.path()), 1);
}

TEST(WriteJSONLines, PipeAtThePathIsWrittenInPlace) {
  // A FIFO (like /dev/null or a device) must stay what it is: its reader gets
  // the rows and no regular file takes its place.
  TempDir dir;
  std::string fifo = dir.file("rows.fifo");
  std::string captured = dir.file("captured");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the reader must be a separate
  // process started before the write.
  pid_t reader = fork();
  if (reader == 0) {
    int in = open(fifo.c_str(), O_RDONLY);
    int out = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buf[4096];
    ssize_t n;
    // read returns 0 once the last writer has closed the pipe, which ends the loop.
    while ((n = read(in, buf, sizeof buf)) > 0) {
      if (write(out, buf, static_cast<size_t>(n)) != n) _exit(1);
    }
    // Ends the forked copy at once; returning would run the parent's destructors and carry on with
    // the tests a second time.
    _exit(0);
  }
  ASSERT_TRUE(writeJSONLines(fifo, rows({"a", "b"})));
  int status = 0;
  // The write can return while the reader is still copying, so `captured` is complete only after
  // the child has ended.
  waitpid(reader, &status, 0);
  EXPECT_EQ(readFile(captured), "{\"key\":\"a\"}\n{\"key\":\"b\"}\n");
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  // Stop here if the pipe was replaced: the next step would replace the
  // machine's null device the same way.
  ASSERT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(countEntries(dir.path()), 2);
  // The null device takes rows the same way and is left a device.
  ASSERT_TRUE(writeJSONLines("/dev/null", rows({"a"})));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
}  // namespace ks
