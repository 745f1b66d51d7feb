// An output path that names a descriptor (/dev/stdout, /proc/self/fd/1, a
// link to either, or another process's descriptor folder) is written as a
// stream through that descriptor: appended, never replaced; a closed pipe is
// a write error, not a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// Standard output redirected to a file whose absolute path is long (the
// links under /proc/self/fd report a size of 64 in lstat): the rows go
// through the descriptor, appended after what the file held, and no other
// file appears. Any spelling that reaches the descriptor counts: extra
// slashes and dots, and a link to /dev/stdout.
TEST(DescriptorPaths, RowsGoThroughTheCallersDescriptor) {
  for (const std::string target :
       {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "//dev/stdout", "/dev/./stdout", "to-stdout"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    ScopedChdir here(dir.path());
    ASSERT_EQ(symlink("/dev/stdout", dir.file("to-stdout").c_str()), 0);
    writeFile(dir.file("knowledge.jsonl"), kTwoNotesStore);
    const std::string longDir = dir.file(std::string(90, 'd'));
    makeDirs(longDir);
    const std::string out = longDir + "/redirected.jsonl";
    writeFile(out, "previous line\n");
    Invocation inv;
    inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", target, "-audit-file",
                dir.file("audit.jsonl")};
    inv.stdoutFile = out;
    ToolRun run = runTool(inv);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(out), "previous line\n" + expectedActive(dir.file("audit.jsonl")));
    EXPECT_EQ(namesIn(longDir), std::vector<std::string>{"redirected.jsonl"});
  }
}

TEST(DescriptorPaths, ClosedPipeIsAWriteErrorNotASignal) {
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), kTwoNotesStore);
  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", "/dev/stdout", "-audit-file",
              dir.file("audit.jsonl")};
  inv.stdoutReaderGone = true;
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write /dev/stdout: Broken pipe\n");
  EXPECT_FALSE(pathExists(dir.file("audit.jsonl")));
}

// The caller names its own standard output through its descriptor folder
// (a shell passing /proc/$$/fd/1, the same through its task folder, or a
// link to it): the rows are added to the caller's log, which keeps its
// earlier lines and takes its later ones.
TEST(DescriptorPaths, AnotherProcesssDescriptorIsWrittenAsAStream) {
  for (const std::string spelling : {"/proc/$$/fd/1", "/proc/$$/task/$$/fd/1", "link"}) {
    SCOPED_TRACE(spelling);
    TempDir dir;
    writeFile(dir.file("knowledge.jsonl"), kTwoNotesStore);
    const std::string log = dir.file("log");
    const std::string link = dir.file("to-caller");
    const std::string target = spelling == "link" ? link : spelling;
    ToolCommand tool = toolCommand({"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", "TARGET",
                                    "-audit-file", dir.file("audit.jsonl")});
    std::string line = "echo earlier; ";
    if (spelling == "link") line += "ln -s /proc/$$/fd/1 " + shellQuoted(link) + "; ";
    line += shellQuoted(tool.program);
    for (size_t i = 1; i < tool.argv.size(); ++i) {
      line += " " + (tool.argv[i] == "TARGET" ? "\"" + target + "\"" : shellQuoted(tool.argv[i]));
    }
    line += " || echo failed $?; echo later";
    Command c;
    c.argv = {"/bin/sh", "-c", line};
    c.outFile = log;
    c.errFile = dir.file("stderr");
    Ending e = runCommand(c);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(readFile(dir.file("stderr")), "");
    const std::string ts = runTimestamp(readFile(dir.file("audit.jsonl")));
    EXPECT_EQ(readFile(log), "earlier\n" + expand(kTwoNotesActive, ts) + "later\n");
  }
}

}  // namespace
}  // namespace ks::testing
