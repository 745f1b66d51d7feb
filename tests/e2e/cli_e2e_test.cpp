// What the process itself prints and returns for each kind of command line.
#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace ks::testing {
namespace {

std::string usage() {
  return std::string("Usage of ") + toolBinary() +
         ":\n"
         "  -active-file string\n    \tPath to output knowledge.active.jsonl\n"
         "  -archive-file string\n    \tPath to knowledge.archive.jsonl\n"
         "  -audit-file string\n    \tPath to output knowledge.audit.jsonl\n"
         "  -knowledge-file string\n    \tPath to knowledge.jsonl\n"
         "  -project-root string\n    \tProject root used for anchor validation\n";
}

TEST(CommandLine, StatusesAndStandardError) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 1, "knowledge-file, active-file, and audit-file are required\n"},
      {{"--help"}, 0, usage()},
      {{"-x"}, 2, "flag provided but not defined: -x\n" + usage()},
      {{"-knowledge-file"}, 2, "flag needs an argument: -knowledge-file\n" + usage()},
      {{"-knowledge-file", "k", "-active-file", "missing/a.jsonl", "-audit-file", "u.jsonl"},
       1,
       "write missing/a.jsonl: open missing/a.jsonl: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    ToolRun run = runTool({c.args, dir.path(), "/usr/bin:/bin"});
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, "");
  }
  // Nothing was read or written by the runs that stopped early, and the
  // failed write left neither output file behind.
  EXPECT_FALSE(pathExists(dir.file("u.jsonl")));
}

}  // namespace
}  // namespace ks::testing
