// Another process on the store while a run goes on: a run never replaces a
// store that changed after it was opened, whether the change came while the
// run was reading it, while it searched, or during the overwrite itself (a
// line appended then follows the new content), and a store created during
// the run counts as changed. Two runs of the tool on one store take turns:
// the second reads the first one's result.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// The line another process appends to the store during a run.
const std::string kAppended = "{\"key\":\"late\",\"content\":\"Added by a hook during the run\"}\n";

// About 1.5 MiB: the tool reads it in more than one block.
std::string largeStore() {
  std::string store;
  for (int i = 0; i < 20000; ++i) {
    store += "{\"key\":\"k" + std::to_string(i) + "\",\"ts\":" + std::to_string(i) +
             ",\"content\":\"Note " + std::to_string(i) + " on the request cache and its limits\"}\n";
  }
  return store;
}

// The state letter of process `pid` ("R", "S", "T", "t", ...); empty when it
// is gone.
char processState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

// The first child of process `pid`, or 0.
pid_t childOf(pid_t pid) {
  std::string children = readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return children.empty() ? 0 : static_cast<pid_t>(std::stol(children));
}

// The keys of the rows of a JSON Lines file, in order.
std::vector<std::string> keysOf(const std::string& jsonl) {
  std::vector<std::string> keys;
  for (size_t at = 0; (at = jsonl.find("\"key\":\"", at)) != std::string::npos;) {
    at += 7;
    keys.push_back(jsonl.substr(at, jsonl.find('"', at) - at));
  }
  return keys;
}

// The run under test stops itself (strace delivers SIGSTOP at its second
// read of the store) with part of the store read; the store then changes
// and the run goes on. It must fail and leave the store as the change left
// it. The changes: a line appended with the modification time set back, as
// a coarse file-system clock leaves it; and another program rewriting the
// whole store in place (the store has a second link). A second run of the
// tool would wait for this one instead (SecondRunWaitsAndReadsTheFirstRunsResult).
TEST(ConcurrentChanges, StoreChangedWhileBeingReadIsNotReplaced) {
  REQUIRE_TRACING();
  for (bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "the store rewritten in place" : "a line appended, time set back");
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    writeFile(k, largeStore());
    ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    const std::string trace = dir.file("trace");
    Command c = tracedCommand(programPath("strace"), {"-P", k, "-e", "trace=read", "-e", "inject=read:signal=SIGSTOP:when=2"},
                              {"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")}, trace);
    c.errFile = dir.file("stderr");
    const pid_t tracer = startCommand(c);
    pid_t tool = 0;
    ASSERT_TRUE(waitUntil([&] {
      tool = childOf(tracer);
      // Stopped by the SIGSTOP that strace delivered (its trace says so), not
      // in one of the stops of tracing itself.
      char state = tool ? processState(tool) : '\0';
      return (state == 'T' || state == 't') && readFile(trace).find("stopped by SIGSTOP") != std::string::npos;
    })) << "the run never stopped while reading";

    if (rewrite) {
      const std::string whole = largeStore();
      writeFile(k, whole.substr(0, whole.size() / 2));
    } else {
      struct stat before {};
      ASSERT_EQ(stat(k.c_str(), &before), 0);
      std::ofstream(k, std::ios::binary | std::ios::app) << kAppended;
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(utimensat(AT_FDCWD, k.c_str(), times, 0), 0);
    }
    const std::string changed = readFile(k);
    kill(tool, SIGCONT);
    Ending e = waitEnding(tracer);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(readFile(dir.file("stderr")), "write " + k + ": " + k + " changed during the run\n");
    EXPECT_TRUE(readFile(k) == changed) << "the store was replaced";
    EXPECT_FALSE(pathExists(dir.file("audit.jsonl")));
  }
}

// A stand-in rg holds the run open until the test has appended a line to the
// store that the run is about to replace. The run must fail and leave the
// store with the appended line; the next run reads it.
TEST(ConcurrentChanges, StoreAppendedToDuringTheSearchIsNotReplaced) {
  for (bool sameInode : {false, true}) {
    SCOPED_TRACE(sameInode ? "store with a second link (written in place)" : "store replaced by rename");
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    const std::string original = kSymbolEntry + kTwoNotesStore;
    writeFile(k, original);
    if (sameInode) {
      ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    }
    const Ending e = runAroundSearch(
        dir, {"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl"), "-project-root",
              dir.file("proj")},
        false, [&](pid_t) { std::ofstream(k, std::ios::binary | std::ios::app) << kAppended; });
    ASSERT_EQ(e.signal, 0);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(readFile(dir.file("stderr")), "write " + k + ": " + k + " changed during the run\n");
    EXPECT_EQ(readFile(k), original + kAppended);
    EXPECT_FALSE(pathExists(dir.file("audit.jsonl")));
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
}

// The run stops itself (strace delivers SIGSTOP after a chosen call on the
// store, which has a second link), a real process appends a line, the run
// goes on. The line must follow the new content, or, when it came among the
// new bytes beyond the old end, the run fails as changed and the store is
// the old content followed by the line.
TEST(ConcurrentChanges, LineAppendedDuringTheOverwriteIsKept) {
  REQUIRE_TRACING();
  struct Case {
    const char* name;
    bool growing;
    const char* call;  // the line is appended after the first such call on the store
    bool changed;
  } cases[] = {
      {"at the flush of the new bytes beyond the old end", true, "fsync", false},
      {"during the copy over the old bytes, growing", true, "pwrite64", false},
      {"during the copy over the old bytes, shrinking", false, "pwrite64", false},
      {"at the cut to the new length", false, "ftruncate", false},
      {"among the new bytes beyond the old end", true, "write", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    // Growing: more than one copy buffer (1 MiB) of new bytes beyond the old end.
    const std::string store = c.growing ? growingStore(12000) : shrinkingStore(20000);
    writeFile(k, store);
    ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    const std::string trace = dir.file("trace");
    Command cmd = tracedCommand(programPath("strace"),
                                {"-P", k, "-e", std::string("trace=") + c.call, "-e",
                                 std::string("inject=") + c.call + ":signal=SIGSTOP:when=1"},
                                {"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")}, trace);
    cmd.errFile = dir.file("stderr");
    const pid_t tracer = startCommand(cmd);
    ASSERT_TRUE(waitUntil([&] { return readFile(trace).find("stopped by SIGSTOP") != std::string::npos; }))
        << "the run never stopped";
    Command appender;
    appender.argv = {"/bin/sh", "-c",
                     "printf '%s\\n' " + shellQuoted(kAppended.substr(0, kAppended.size() - 1)) + " >> " + shellQuoted(k)};
    ASSERT_EQ(runCommand(appender).code, 0);
    const std::string pidText = readFile(trace).substr(0, readFile(trace).find(' '));
    // The tool is the traced process named on the trace's lines.
    kill(static_cast<pid_t>(std::stol(pidText)), SIGCONT);
    Ending e = waitEnding(tracer);
    if (c.changed) {
      EXPECT_EQ(e.code, 1);
      EXPECT_EQ(readFile(dir.file("stderr")), "write " + k + ": " + k + " changed during the run\n");
      EXPECT_TRUE(readFile(k) == store + kAppended) << "not the old store and the line";
    } else {
      EXPECT_EQ(e.code, 0) << readFile(dir.file("stderr"));
      EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store) + kAppended) << "not the new store and the line";
    }
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
}

// The knowledge file is missing when the run starts (the entries come from
// the archive) and another process creates it while the run searches: the
// active file, at that path, must not replace it.
TEST(ConcurrentChanges, StoreCreatedDuringTheRunIsNotReplaced) {
  TempDir dir;
  const std::string k = dir.file("knowledge.jsonl");
  writeFile(dir.file("archive.jsonl"), kSymbolEntry);
  Ending e = runAroundSearch(dir,
                             {"-archive-file", dir.file("archive.jsonl"), "-knowledge-file", k, "-active-file", k,
                              "-audit-file", dir.file("audit.jsonl"), "-project-root", dir.file("proj")},
                             false, [&](pid_t) { writeFile(k, kAppended); });
  EXPECT_EQ(e.code, 1);
  EXPECT_EQ(readFile(dir.file("stderr")), "write " + k + ": " + k + " changed during the run\n");
  EXPECT_EQ(readFile(k), kAppended);
}

// Two runs on one store at once: a nightly run merging the archive into the
// store, and a run started on the same store while the first one searches.
// The second must wait for the first and read its result, so the archive's
// entries stay in the store. Before the runs took turns, the second read the
// old store and replaced (or, with a second link, overwrote) the first one's
// result: the archive's entries were gone and both exited 0.
TEST(ConcurrentChanges, SecondRunWaitsAndReadsTheFirstRunsResult) {
  for (bool secondLink : {false, true}) {
    SCOPED_TRACE(secondLink ? "the store has a second link" : "the store is replaced");
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    writeFile(dir.file("archive.jsonl"), "{\"key\":\"archived\",\"ts\":1,\"content\":\"Kept from last year\"}\n");
    writeFile(k, kSymbolEntry);
    if (secondLink) {
      ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    }
    pid_t second = 0;
    Ending first = runAroundSearch(
        dir,
        {"-archive-file", dir.file("archive.jsonl"), "-knowledge-file", k, "-active-file", k, "-audit-file",
         dir.file("audit.jsonl"), "-project-root", dir.file("proj")},
        false, [&](pid_t) {
          Command c = commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit2.jsonl"),
                                  "-project-root", dir.file("proj")});
          c.env = standInEnv(dir);
          c.errFile = dir.file("stderr2");
          second = startCommand(c);
          // Waiting for its turn, the second run has not read the store yet
          // and cannot have finished.
          usleep(300000);
          int status = 0;
          EXPECT_EQ(waitpid(second, &status, WNOHANG), 0) << "the second run did not wait";
        });
    EXPECT_EQ(first.code, 0);
    Ending then = waitEnding(second);
    EXPECT_EQ(then.code, 0) << readFile(dir.file("stderr2"));
    std::vector<std::string> keys = keysOf(readFile(k));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"archived", "k"}));
    EXPECT_EQ(readFile(dir.file("stderr")) + readFile(dir.file("stderr2")), "");
  }
}

}  // namespace
}  // namespace ks::testing
