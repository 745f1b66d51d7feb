// End-to-end runs of the file check where the tree spells a file anchor in
// other letters' case than the lower-cased anchor: which spellings count as
// the file, and what the lookup reads. (Every form of root, with the tree
// spelling the file in other letters' case: ProjectRoot.FileCheckUnderEachFormOfRoot.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// Builds a tree under `dir` from lines such as
//   "d proj/Src"                 a folder (parents made as needed)
//   "f proj/Src/App.tsx"         a file (parents made as needed)
//   "l proj/src/App.tsx Real"    a symbolic link to "Real"
//   "m 311 proj/Src"             permission bits, in octal
void makeTree(const TempDir& dir, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    const char op = line[0];
    const std::string rest = line.substr(2);
    const size_t space = rest.find(' ');
    const std::string first = rest.substr(0, space);
    const std::string second = space == std::string::npos ? "" : rest.substr(space + 1);
    const std::string path = dir.file(first);
    switch (op) {
      case 'd':
        makeDirs(path);
        break;
      case 'f':
        makeDirs(path.substr(0, path.rfind('/')));
        writeFile(path, "x\n");
        break;
      case 'l':
        makeDirs(path.substr(0, path.rfind('/')));
        ASSERT_EQ(symlink(second.c_str(), path.c_str()), 0) << line;
        break;
      case 'm':
        ASSERT_EQ(chmod(dir.file(second).c_str(), static_cast<mode_t>(std::stoul(first, nullptr, 8))), 0) << line;
        break;
      default:
        FAIL() << "bad tree line: " << line;
    }
  }
}

// The active file and the audit file of a run over one entry whose content is
// "see " + `mentioned`: the lower-cased anchor found (active, high) or
// missing (dropped as stale). Either way the anchor keeps its lower-cased
// text.
void expectOneAnchor(const ToolRun& run, const TempDir& dir, const std::string& mentioned, bool found) {
  const std::string anchor = lowerAscii(mentioned);
  if (found) {
    expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
                  R"({"content":"see )" + anchor + R"(","key":"k","local_anchors":{"files":[")" + anchor +
                      R"("],"symbols":[],"existing_files":[")" + anchor +
                      R"("],"missing_files":[]},"local_confidence":"high","local_reasons":["file_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active"})" "\n",
                  summaryLine(1, 0, 0, 0, 0, 0, 0));
  } else {
    expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"), "",
                  R"({"action":"drop_stale_candidate","anchors":{"files":[")" + anchor +
                      R"("],"symbols":[],"existing_files":[],"missing_files":[")" + anchor +
                      R"("]},"confidence":"low","key":"k","reasons":["missing_file_anchor"],"status":"stale_candidate","ts":<TS>})" "\n" +
                      summaryLine(0, 0, 0, 0, 0, 0, 1));
  }
}

// Each row: a tree under proj/, the path an entry names, and whether the
// file check finds it. The root is "proj".
TEST(LetterCase, FileAnchorFoundInAnySpelling) {
  struct Row {
    std::string name;
    std::vector<std::string> tree;
    std::string mentioned;  // as written in the content; the anchor is its lower-cased form
    bool found;
    bool unprivileged = false;  // run as an unprivileged user (root reads every folder)
  };
  const std::vector<Row> rows = {
      {"exact path present", {"f proj/src/app.tsx"}, "src/App.tsx", true},
      {"exact path beside other spellings", {"f proj/src/app.tsx", "d proj/Src/App.tsx"}, "src/app.tsx", true},
      {"file in another case", {"f proj/src/App.tsx"}, "src/App.tsx", true},
      {"nested variants", {"f proj/Src/Main/App.tsx"}, "Src/Main/App.tsx", true},
      {"every name in capitals", {"f proj/SRC/MAIN/APP.TSX"}, "src/main/app.tsx", true},
      {"name in another case at the root level", {"f proj/README.md"}, "./README.md", true},
      {"root-level name climbed back to", {"f proj/ReadMe.TXT", "d proj/src"}, "src/../readme.txt", true},
      {"variant is a folder", {"d proj/src/App.tsx"}, "src/app.tsx", false},
      {"link variant to a file", {"f proj/src/Real.tsx", "l proj/src/App.tsx Real.tsx"}, "src/app.tsx", true},
      {"link variant to a folder", {"d proj/src/Real", "l proj/src/App.tsx Real"}, "src/app.tsx", false},
      {"dangling link variant", {"d proj/src", "l proj/src/App.tsx Gone.tsx"}, "src/app.tsx", false},
      {"folder variant through a link", {"f proj/Real/App.tsx", "l proj/Src Real"}, "src/app.tsx", true},
      {"two variants, a folder and a file", {"d proj/src/App.tsx", "f proj/src/APP.tsx"}, "src/app.tsx", true},
      {"two folder variants, the file in the second",
       {"f proj/Src/Other.tsx", "f proj/src/APP.TSX"}, "src/app.tsx", true},
      {"two folder variants, neither holds it", {"f proj/Src/Other.tsx", "f proj/SRC/app.tsx.bak"}, "src/app.tsx",
       false},
      {"a file where a folder is named", {"f proj/SRC"}, "src/app.tsx", false},
      {"no variant at all", {"f proj/src/App.ts"}, "src/app.tsx", false},
      {"Kelvin sign lower-cases to k", {"f proj/docs/\u212Aelvin.md"}, "docs/kelvin.md", true},
      {"capital I with dot lower-cases to i", {"f proj/src/\u0130ndex.ts"}, "src/index.ts", true},
      {"k with a combining mark is another name", {"f proj/docs/k\u0301elvin.md"}, "docs/kelvin.md", false},
      {"variant in an unreadable folder", {"f proj/Src/App.tsx", "m 311 proj/Src"}, "src/app.tsx", false, true},
      {"variant below an unreadable folder", {"f proj/src/Main/App.tsx", "m 311 proj/src"}, "src/main/app.tsx", false,
       true},
      {"exact path in an unreadable folder", {"f proj/src/app.tsx", "m 311 proj/src"}, "src/app.tsx", true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    makeTree(dir, r.tree);
    writeFile(dir.file("knowledge.jsonl"), R"({"key":"k","content":"see )" + r.mentioned + "\"}\n");
    Invocation inv{{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl", "-audit-file", "audit.jsonl",
                    "-project-root", "proj"},
                   dir.path(),
                   "/nonexistent"};
    if (r.unprivileged && geteuid() == 0) inv.user = kNobody;
    ToolRun run = runTool(inv);
    expectOneAnchor(run, dir, r.mentioned, r.found);
    // Readable again, so that the temporary directory can be removed.
    for (const std::string& line : r.tree) {
      if (line[0] == 'm') makeTree(dir, {"m 755 " + line.substr(line.rfind(' ') + 1)});
    }
  }
}

// The root is taken as configured, not looked up without case: a root
// spelt otherwise than its folder is missing, and so is every anchor below it.
TEST(LetterCase, RootItselfIsTakenExactly) {
  TempDir dir;
  makeTree(dir, {"f proj/src/app.go"});
  writeFile(dir.file("knowledge.jsonl"), R"({"key":"k","content":"see src/app.go"})" "\n");
  ToolRun run = runTool({{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl", "-audit-file",
                          "audit.jsonl", "-project-root", "PROJ"},
                         dir.path(),
                         "/nonexistent"});
  expectOneAnchor(run, dir, "src/app.go", false);
}

// What the lookup reads, seen in the tool's system calls: every folder is
// read once however many anchors miss in it and however many ways lead to
// it, each path to a folder is opened once, and a store whose anchors are
// all found as resolved reads no folder at all. (Fewer than eight names are
// asked in each folder, so the exact check itself lists none.)
TEST(LetterCase, EachFolderReadOnce) {
  if (programPath("strace").empty()) GTEST_SKIP() << "strace is not installed";
  if (underLauncher()) GTEST_SKIP() << "the tool's system calls are the emulator's under a launcher";
  TempDir dir;
  // proj/Src/Lib/ and proj/src/, where the link proj/src/Lib is a second way
  // to proj/Src/Lib.
  makeTree(dir, {"f proj/Src/Lib/A.go", "f proj/Src/Lib/B.go", "f proj/src/c.go", "l proj/src/Lib ../Src/Lib",
                 "f proj/exact/one.go", "f proj/exact/two.go"});
  const std::string p = dir.file("proj");
  const std::string missing =
      R"({"key":"m1","content":"see src/lib/a.go"})" "\n"
      R"({"key":"m2","content":"see src/lib/b.go"})" "\n"
      R"({"key":"m3","content":"see src/lib/gone.go"})" "\n"
      R"({"key":"m4","content":"see src/c.go and src/gone.go"})" "\n"
      R"({"key":"m5","content":"see src/other/x.go"})" "\n";
  const std::string exact =
      R"({"key":"e1","content":"see exact/one.go"})" "\n"
      R"({"key":"e2","content":"see exact/two.go and exact/../exact/one.go"})" "\n";
  for (const bool allExact : {false, true}) {
    SCOPED_TRACE(allExact ? "every anchor found as resolved" : "anchors spelt otherwise and missing");
    writeFile(dir.file("knowledge.jsonl"), allExact ? exact : missing);
    const std::string trace = dir.file("trace");
    Command c = tracedCommand(programPath("strace"), {"-y", "-e", "trace=open,openat,getdents64"},
                              {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", dir.file("active.jsonl"),
                               "-audit-file", dir.file("audit.jsonl"), "-project-root", p},
                              trace);
    ASSERT_EQ(runCommand(c).code, 0);
    // Folders under the root opened, by the path opened; and read to their
    // end (a getdents64 call that returns 0), by the folder's own path.
    std::map<std::string, int> opened;
    std::map<std::string, int> read;
    const std::string traced = readFile(trace);
    for (size_t at = 0; at < traced.size();) {
      size_t end = traced.find('\n', at);
      if (end == std::string::npos) end = traced.size();
      const std::string line = traced.substr(at, end - at);
      at = end + 1;
      if (line.find("getdents64(") != std::string::npos && line.ends_with("= 0")) {
        const size_t from = line.find('<') + 1;
        ++read[line.substr(from, line.find('>', from) - from)];
      } else if (line.find("O_DIRECTORY") != std::string::npos) {
        const size_t quote = line.find('"' + p);
        if (quote != std::string::npos) ++opened[line.substr(quote + 1, line.find('"', quote + 1) - quote - 1)];
      }
    }
    if (allExact) {
      EXPECT_TRUE(opened.empty()) << traced;
      EXPECT_TRUE(read.empty()) << traced;
      continue;
    }
    const std::map<std::string, int> expectedOpened = {
        {p + "/", 1}, {p + "/Src/", 1}, {p + "/src/", 1}, {p + "/Src/Lib/", 1}, {p + "/src/Lib/", 1}};
    EXPECT_EQ(opened, expectedOpened) << traced;
    const std::map<std::string, int> expectedRead = {{p, 1}, {p + "/Src", 1}, {p + "/src", 1}, {p + "/Src/Lib", 1}};
    EXPECT_EQ(read, expectedRead) << traced;
    // a.go and b.go found in the other spelling, gone.go and x.go missing.
    const std::string audit = readFile(dir.file("audit.jsonl"));
    EXPECT_TRUE(audit.ends_with(expand(summaryLine(2, 0, 0, 0, 0, 1, 2), runTimestamp(audit)))) << audit;
  }
}

}  // namespace
}  // namespace ks::testing
