// End-to-end runs of the identifier search: the real rg, stand-in programs
// named rg that log their arguments, cannot be started or outlive the time
// limit with a child of their own, and PATH values under which rg counts as
// absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

const std::vector<std::string> kArgs{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl",
                                     "-audit-file",     "audit.jsonl",     "-project-root", "proj"};

// Expected bytes for entries that name identifiers and no file: the active
// row and the "flag_needs_review" record of an entry whose identifiers all
// count as missing, and the active row of one with an identifier found.
std::string symbolMissingRow(const std::string& key, const std::string& content, const std::string& symbols,
                             const std::string& ts) {
  return R"({"content":")" + content + R"(","key":")" + key + R"(","local_anchors":{"files":[],"symbols":[)" +
         symbols +
         R"(],"existing_files":[],"missing_files":[]},"local_confidence":"low","local_reasons":["missing_symbol_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review","ts":)" +
         ts + "}\n";
}
std::string symbolMissingRecord(const std::string& key, const std::string& symbols) {
  return R"({"action":"flag_needs_review","anchors":{"files":[],"symbols":[)" + symbols +
         R"(],"existing_files":[],"missing_files":[]},"confidence":"low","key":")" + key +
         R"(","reasons":["missing_symbol_anchor"],"status":"needs_review","ts":<TS>})" "\n";
}
std::string symbolFoundRow(const std::string& key, const std::string& content, const std::string& symbols,
                           const std::string& ts) {
  return R"({"content":")" + content + R"(","key":")" + key + R"(","local_anchors":{"files":[],"symbols":[)" +
         symbols +
         R"(],"existing_files":[],"missing_files":[]},"local_confidence":"medium","local_reasons":["symbol_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":)" +
         ts + "}\n";
}

// The real rg: a literal identifier in a file under the root is found, one
// only under node_modules is not, and only the first four identifiers of an
// entry are searched. The tool runs in the project with the root ".": rg
// matches its exclusion globs against paths relative to its working
// directory (which it inherits), so node_modules is left out only when the
// search runs from the root itself.
TEST(RealRg, FindsIdentifiersUnderTheRoot) {
  const std::string rgDir = realRgDir();
  if (rgDir.empty()) GTEST_SKIP() << "rg is not on PATH";
  TempDir dir;
  makeDirs(dir.file("proj/app"));
  makeDirs(dir.file("proj/node_modules/lib"));
  writeFile(dir.file("proj/app/server.py"), "def parse_request(raw):\n    return raw.strip()\n");
  writeFile(dir.file("proj/node_modules/lib/index.js"), "function vendored_only() {}\n");
  writeFile(dir.file("knowledge.jsonl"),
            R"({"key":"a","content":"`parse_request` strips the body","ts":1}
{"key":"b","content":"`no_such_fn` was removed","ts":2}
{"key":"c","content":"`vendored_only` helper","ts":3}
{"key":"d","content":"`miss_a` `miss_b` `miss_c` `miss_d` `parse_request`","ts":4}
{"key":"e","content":"`miss_a` `miss_b` `miss_c` `parse_request` `miss_e`","ts":5}
)");
  ToolRun run = runTool({{"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", dir.file("active.jsonl"),
                          "-audit-file", dir.file("audit.jsonl"), "-project-root", "."},
                         dir.file("proj"),
                         rgDir});
  const std::string dSymbols = R"("miss_a","miss_b","miss_c","miss_d","parse_request")";
  expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
                symbolFoundRow("a", "`parse_request` strips the body", R"("parse_request")", "1") +
                    symbolMissingRow("b", "`no_such_fn` was removed", R"("no_such_fn")", "2") +
                    symbolMissingRow("c", "`vendored_only` helper", R"("vendored_only")", "3") +
                    symbolMissingRow("d", "`miss_a` `miss_b` `miss_c` `miss_d` `parse_request`", dSymbols, "4") +
                    symbolFoundRow("e", "`miss_a` `miss_b` `miss_c` `parse_request` `miss_e`",
                                   R"("miss_a","miss_b","miss_c","parse_request","miss_e")", "5"),
                symbolMissingRecord("b", R"("no_such_fn")") + symbolMissingRecord("c", R"("vendored_only")") +
                    symbolMissingRecord("d", dSymbols) + summaryLine(2, 0, 0, 0, 0, 3, 0));
}

// A stand-in rg that appends its whole argument vector to a log and answers
// by the identifier: "found_*" exits 0, "two_*" exits 2, anything else 1.
void makeLoggingRg(const std::string& path, const std::string& log) {
  writeProgram(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" + log +
                         "'\ncase \"${11}\" in found_*) exit 0 ;; two_*) exit 2 ;; *) exit 1 ;; esac\n");
}

// One launch per distinct identifier over the whole run, with the exact
// argument vector; none for an entry with file anchors; at most four per
// entry; exit statuses 1 and 2 both mean not found.
TEST(FakeRg, ArgumentsAndOneLaunchPerIdentifier) {
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj/src"));
  writeFile(dir.file("proj/src/app.go"), "package main\n");
  makeLoggingRg(dir.file("bin/rg"), dir.file("rg.log"));
  writeFile(dir.file("knowledge.jsonl"),
            R"J({"key":"e1","content":"Call `found_alpha` after `one_miss`","ts":1}
{"key":"e2","content":"`one_miss` then `two_fail`","ts":2}
{"key":"e3","content":"Edit src/app.go with `three_skip`","ts":3}
{"key":"e4","content":"`id_one` `id_two` `id_three` `id_four` `id_five` `id_six` `id_seven`","ts":4}
{"key":"e5","content":"found_alpha(x) and two_fail(y)","ts":5}
)J");
  // A second directory after bin/ holds a stand-in too; it is never reached.
  makeDirs(dir.file("later"));
  makeLoggingRg(dir.file("later/rg"), dir.file("later.log"));
  ToolRun run = runTool({kArgs, dir.path(), dir.file("bin") + ":" + dir.file("later")});
  const std::string e4Symbols = R"("id_one","id_two","id_three","id_four","id_five","id_six")";
  expectOutputs(
      run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
      symbolFoundRow("e1", "call `found_alpha` after `one_miss`", R"("found_alpha","one_miss")", "1") +
          symbolMissingRow("e2", "`one_miss` then `two_fail`", R"("one_miss","two_fail")", "2") +
          R"({"content":"edit src/app.go with `three_skip`","key":"e3","local_anchors":{"files":["src/app.go"],"symbols":["three_skip"],"existing_files":["src/app.go"],"missing_files":[]},"local_confidence":"high","local_reasons":["file_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":3}
)" + symbolMissingRow("e4", "`id_one` `id_two` `id_three` `id_four` `id_five` `id_six` `id_seven`", e4Symbols, "4") +
          symbolFoundRow("e5", "found_alpha(x) and two_fail(y)", R"("found_alpha","two_fail")", "5"),
      symbolMissingRecord("e2", R"("one_miss","two_fail")") + symbolMissingRecord("e4", e4Symbols) +
          summaryLine(3, 0, 0, 0, 0, 2, 0));

  std::string expectedLog;
  for (const char* id : {"found_alpha", "one_miss", "two_fail", "id_one", "id_two", "id_three", "id_four"}) {
    expectedLog += dir.file("bin/rg") +
                   "\n--files-with-matches\n--fixed-strings\n--max-count\n1\n-g\n!.git/**\n-g\n!.tovik/**\n-g\n"
                   "!node_modules/**\n" +
                   id + "\nproj\n";
  }
  EXPECT_EQ(readFile(dir.file("rg.log")), expectedLog);
  EXPECT_FALSE(pathExists(dir.file("later.log")));
}

// The path of rg as launched is the PATH directory joined with "rg" and
// cleaned: "bin/../bin/" gives ".../bin/rg". Disabled: the launch path is
// the element joined with "rg" without cleaning (".../bin/../bin/rg").
TEST(FakeRg, LaunchPathIsCleaned) {
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj"));
  makeLoggingRg(dir.file("bin/rg"), dir.file("rg.log"));
  writeFile(dir.file("knowledge.jsonl"), R"({"key":"k","content":"Use `found_x`"}
)");
  ToolRun run = runTool({kArgs, dir.path(), dir.file("bin/../bin/")});
  EXPECT_EQ(run.status, 0);
  std::string log = readFile(dir.file("rg.log"));
  EXPECT_EQ(log.substr(0, log.find('\n')), dir.file("bin/rg"));
}

// An rg that exists on PATH but cannot be started ends the run: one line on
// standard error naming the first identifier searched, status 1, and neither
// output file touched. The entry before it, with a file anchor, launched
// nothing.
TEST(FakeRg, UnstartableRgEndsTheRun) {
  if (underLauncher()) {
    GTEST_SKIP() << "qemu-user runs the child of posix_spawn (a vfork) in a copy of the tool's memory, so the "
                    "failed exec cannot be reported back: the tool sees an rg that started and exited with 127";
  }
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj/src"));
  writeFile(dir.file("proj/src/app.go"), "package main\n");
  writeProgram(dir.file("bin/rg"), "#!/nonexistent/interp\n");
  writeFile(dir.file("knowledge.jsonl"), R"({"key":"f","content":"Edit src/app.go for `file_side`","ts":1}
{"key":"s","content":"Use `first_id` and `second_id`","ts":2}
)");
  writeFile(dir.file("active.jsonl"), "old active\n");
  writeFile(dir.file("audit.jsonl"), "old audit\n");
  ToolRun run = runTool({kArgs, dir.path(), dir.file("bin")});
  EXPECT_EQ(run.status, 1);
  const std::string prefix = "run rg for symbol \"first_id\": ";
  EXPECT_EQ(run.err.substr(0, prefix.size()), prefix) << run.err;
  EXPECT_GT(run.err.size(), prefix.size() + 1) << "no cause after the prefix";
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(dir.file("active.jsonl")), "old active\n");
  EXPECT_EQ(readFile(dir.file("audit.jsonl")), "old audit\n");
  // The active rows streamed before the failure went to a temporary file,
  // which is gone.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// rg counts as absent when PATH is unset or empty, names no directory that
// holds it, or leads to it only through a relative element. The run then
// completes and identifiers are missing. Stand-ins that would find
// everything sit in the working directory and in bin/, to show they are not
// used.
TEST(FakeRg, AbsentRgFlagsIdentifiers) {
  struct Row {
    const char* name;
    std::optional<std::string> path;
  };
  const Row rows[] = {
      {"PATH unset", std::nullopt},   {"PATH empty", ""},    {"no rg on PATH", "/nonexistent"},
      {"empty elements", ":"},        {"dot", "."},          {"relative element", "bin"},
      {"relative element before an absolute one", "bin:<dir>/bin"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    makeDirs(dir.file("bin"));
    makeDirs(dir.file("proj"));
    makeLoggingRg(dir.file("rg"), dir.file("rg.log"));
    makeLoggingRg(dir.file("bin/rg"), dir.file("rg.log"));
    writeFile(dir.file("knowledge.jsonl"), R"({"key":"k","content":"Use `found_helper` here","ts":1}
)");
    std::optional<std::string> path = r.path;
    if (path) replaceAll(*path, "<dir>", dir.path());
    ToolRun run = runTool({kArgs, dir.path(), path});
    expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
                  symbolMissingRow("k", "use `found_helper` here", R"("found_helper")", "1"),
                  symbolMissingRecord("k", R"("found_helper")") + summaryLine(0, 0, 0, 0, 0, 1, 0));
    EXPECT_FALSE(pathExists(dir.file("rg.log")));
  }
}

// The search limit is 5 seconds: an rg that answers "found" after 3 seconds
// counts, one that would answer after 8 is ended at the limit and its
// identifier counts as missing.
TEST(SearchLimit, AnswerWithinTheLimitCountsAndOneBeyondItDoesNot) {
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj"));
  writeProgram(dir.file("bin/rg"),
               "#!/bin/sh\n"
               "case \"$*\" in *slow_lookup*) sleep 8 ;; *) sleep 3 ;; esac\n"
               "echo proj/found.py\n");
  writeFile(dir.file("knowledge.jsonl"), R"({"key":"a","content":"`quick_lookup` answers","ts":1}
{"key":"b","content":"`slow_lookup` answers","ts":2}
)");
  ToolRun run = runTool({kArgs, dir.path(), dir.file("bin") + ":/usr/bin:/bin"});
  expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
                symbolFoundRow("a", "`quick_lookup` answers", R"("quick_lookup")", "1") +
                    symbolMissingRow("b", "`slow_lookup` answers", R"("slow_lookup")", "2"),
                symbolMissingRecord("b", R"("slow_lookup")") + summaryLine(1, 0, 0, 0, 0, 1, 0));
}

// A search that runs past its time limit is killed with everything it
// started: the stand-in rg and its child both end, and the run goes on.
TEST(SearchLimit, KillsWhatTheSearchStarted) {
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj"));
  writeProgram(dir.file("bin/rg"), kLingeringRg);
  writeFile(dir.file("knowledge.jsonl"), kSymbolEntry);
  ScopedEnv testDir("KS_TEST_DIR", dir.path().c_str());
  ToolRun run = runTool({{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl", "-audit-file",
                          "audit.jsonl", "-project-root", "proj"},
                         dir.path(),
                         dir.file("bin") + ":/usr/bin:/bin"});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(pathExists(dir.file("child.pid")));
  EXPECT_TRUE(processEnds(pidIn(dir.file("rg.pid"))));
  EXPECT_TRUE(processEnds(pidIn(dir.file("child.pid"))));
}

}  // namespace
}  // namespace ks::testing
