// The temporary file beside a store that is replaced: where it cannot be
// made for want of descriptors the run fails rather than overwriting the
// store, and one that cannot be removed after a failed write is named in
// the error.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// With few descriptors left (ulimit -n), a store with one link is either
// replaced, or the run fails naming what could not be opened or made, the
// store as it was: it is never overwritten instead (that is only for a
// folder that refuses a new file).
TEST(TemporaryFile, TooFewDescriptorsIsAnErrorNotAnOverwrite) {
  if (underLauncher()) GTEST_SKIP() << "the emulator uses descriptors of its own";
  if (kUnderSanitizers) GTEST_SKIP() << "the sanitizers' own checks need descriptors (a pipe) of their own";
  int replaced = 0, refused = 0, refusedAtWrite = 0;
  for (rlim_t n = 4; n <= 16; ++n) {
    SCOPED_TRACE("ulimit -n " + std::to_string(n));
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    writeFile(k, kTwoNotesStore);
    struct stat before {};
    ASSERT_EQ(stat(k.c_str(), &before), 0);
    Command c = commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
    c.errFile = dir.file("stderr");
    c.inChild.push_back([n] {
      struct rlimit lim {n, n};
      return setrlimit(RLIMIT_NOFILE, &lim) == 0;
    });
    Ending e = runCommand(c);
    // 127: too few for the loader to open the tool's libraries.
    if (e.code == 127) continue;
    struct stat after {};
    ASSERT_EQ(stat(k.c_str(), &after), 0);
    const std::string err = readFile(dir.file("stderr"));
    if (e.code == 0) {
      ++replaced;
      EXPECT_NE(after.st_ino, before.st_ino) << "overwritten instead of replaced";
      EXPECT_EQ(err, "");
    } else {
      ++refused;
      EXPECT_EQ(e.code, 1);
      EXPECT_TRUE(readFile(k) == kTwoNotesStore) << "the store changed";
      const std::string cause = ": Too many open files\n";
      EXPECT_TRUE(err.size() > cause.size() && err.substr(err.size() - cause.size()) == cause) << err;
      // With the fewest descriptors the run cannot take its turn on its
      // files (the error names the file whose lock it was opening: the store
      // or the audit file, whose folder it locks) or read the store (a
      // static binary loads no libraries first, so it gets that far); with
      // more, the temporary file is what fails, and that must be an error
      // too.
      const std::string audit = dir.file("audit.jsonl");
      if (err.rfind("write " + k + ": ", 0) == 0) {
        ++refusedAtWrite;
      } else {
        EXPECT_TRUE(err.rfind("open " + k + ": ", 0) == 0 || err.rfind("lock " + k + ": ", 0) == 0 ||
                    err.rfind("lock " + audit + ": ", 0) == 0)
            << err;
      }
    }
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
  EXPECT_GT(replaced, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(refusedAtWrite, 0);
}

// The temporary file cannot be removed (strace fails every unlink, as a
// folder made append-only during the run does) after its write failed: the
// error names it, status 1, the store as it was.
TEST(TemporaryFile, OneThatCannotBeRemovedIsNamed) {
  REQUIRE_TRACING();
  TempDir dir;
  const std::string k = dir.file("knowledge.jsonl");
  const std::string store = growingStore();
  writeFile(k, store);
  Command c = tracedCommand(programPath("strace"),
                            {"-e", "trace=write,unlinkat,unlink", "-e", "inject=write:error=ENOSPC:when=1", "-e",
                             "inject=unlinkat,unlink:error=EPERM"},
                            {"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
  c.errFile = dir.file("stderr");
  Ending e = runCommand(c);
  EXPECT_EQ(e.code, 1);
  std::vector<std::string> left;
  for (const std::string& name : namesIn(dir.path())) {
    if (name.find(".tmp-") != std::string::npos) left.push_back(dir.file(name));
  }
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(readFile(dir.file("stderr")), "write " + k + ": write " + left[0] + ": No space left on device; remove " +
                                              left[0] + ": Operation not permitted\n");
  EXPECT_TRUE(readFile(k) == store) << "the store changed";
}

}  // namespace
}  // namespace ks::testing
