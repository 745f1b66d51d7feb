// Every signal that would end the tool is a stop signal: sent while the
// temporary file exists, it removes the file and ends the tool by that
// signal; sent during a write in place, it waits until the store holds the
// whole new content. The search process and what it started end with the
// tool. A stop signal that the caller ignores stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "e2e/store_write/store_write_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// The terminating signals other than SIGINT, SIGTERM and SIGHUP.
const int kOtherStopSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// The hook that turns core dumps off (SIGQUIT and SIGXCPU would dump one).
bool noCoreDump() {
  struct rlimit none {0, 0};
  return setrlimit(RLIMIT_CORE, &none) == 0;
}

std::string bigStore() {
  std::string store;
  const int lines = kUnderSanitizers ? 20000 : 80000;
  for (int i = 0; i < lines; ++i) {
    std::string n = std::to_string(i);
    store += "{\"key\":\"entry-" + n + "\",\"ts\":" + n + ",\"content\":\"Request " + n +
             " is kept in a cache for a while before it is written out\"}\n";
  }
  return store;
}

// Each stop signal, sent while the temporary file of an in-place run exists,
// ends the tool by that signal, removes the temporary file and leaves the
// store either as it was or (when the rename won the race) complete and new.
TEST(StopSignals, RemoveTheTemporaryFileAndEndTheToolBySameSignal) {
  TempDir dir;
  const std::string store = bigStore();
  const std::string k = dir.file("knowledge.jsonl");
  std::string complete;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      writeFile(k, store);
      pid_t pid = startTool({"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")}, {"PATH="});
      while (!caught) {
        if (hasTempFile(dir.path())) {
          kill(pid, sig);
          caught = true;
          break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;  // finished before a look found the file
      }
      if (!caught) continue;
      const Ending e = waitEnding(pid);
      EXPECT_EQ(e.signal, sig) << "exit status " << e.code;
      EXPECT_FALSE(hasTempFile(dir.path()));
      std::string now = readFile(k);
      if (now != store) {
        EXPECT_NE(now.find("\"local_status\":\"active\"}\n", now.size() - 40), std::string::npos);
      }
    }
    EXPECT_TRUE(caught) << "the temporary file was never seen";
  }
}

// A stop signal delivered (by strace's inject) at the first write over a
// store written in place ends the tool by that signal only once the store
// holds the whole new content, cut to its length; the fallback's temporary
// file is gone. SIGINT with a store that has a second link and one that is
// bind-mounted, each shrinking and growing; every other terminating signal
// with a second link.
TEST(StopSignals, EveryTerminatingSignalWaitsForTheCompleteStore) {
  REQUIRE_TRACING();
  struct Row {
    int sig;
    InPlace how;
    std::string storeName;
    std::string store;
  };
  std::vector<Row> rows;
  for (InPlace how : {InPlace::secondLink, InPlace::bindMount}) {
    rows.push_back({SIGINT, how, "shrinking", shrinkingStore(4000, 8)});
    rows.push_back({SIGINT, how, "growing", growingStore()});
  }
  for (int sig : kOtherStopSignals) rows.push_back({sig, InPlace::secondLink, "shrinking", shrinkingStore()});
  std::string notRun;
  for (const Row& r : rows) {
    const std::string name = std::string(strsignal(r.sig)) + ", " +
                             (r.how == InPlace::secondLink ? "second link" : "bind mount") + ", " + r.storeName;
    SCOPED_TRACE(name);
    if (r.how == InPlace::bindMount && geteuid() != 0) {
      notRun += (notRun.empty() ? "" : "; ") + name + " (needs root for the bind mount)";
      continue;
    }
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    writeFile(k, r.store);
    std::string target;
    ChildHook mount = prepareInPlace(r.how, dir, k, target);
    Command c = tracedCommand(programPath("strace"),
                              {"-e", "trace=pwrite64", "-e", "inject=pwrite64:signal=" + std::to_string(r.sig) + ":when=1"},
                              {"-knowledge-file", target, "-active-file", target, "-audit-file", dir.file("audit.jsonl")});
    c.inChild.push_back(noCoreDump);
    if (mount) c.inChild.push_back(mount);
    Ending e = runCommand(c);
    if (e.code == 99) {
      notRun += (notRun.empty() ? "" : "; ") + name + " (cannot bind-mount here)";
      continue;
    }
    EXPECT_EQ(e.signal, r.sig) << "exit status " << e.code;
    EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(r.store)) << "the store is not the complete new content";
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
  if (!notRun.empty()) GTEST_SKIP() << "not run: " << notRun;
}

// Each signal, delivered at the first write of the temporary file, ends the
// tool by that signal, removes the temporary file and leaves the store as it
// was; started with the signal ignored, the tool keeps it ignored and
// finishes.
TEST(StopSignals, EveryTerminatingSignalRemovesTheTemporaryFileUnlessIgnored) {
  REQUIRE_TRACING();
  for (bool ignored : {false, true}) {
    for (int sig : kOtherStopSignals) {
      SCOPED_TRACE(strsignal(sig));
      SCOPED_TRACE(ignored ? "ignored by the caller" : "default");
      TempDir dir;
      const std::string k = dir.file("knowledge.jsonl");
      const std::string store = growingStore();
      writeFile(k, store);
      Command c = tracedCommand(programPath("strace"),
                                {"-e", "trace=write", "-e", "inject=write:signal=" + std::to_string(sig) + ":when=1"},
                                {"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
      c.inChild.push_back([sig, ignored] { return noCoreDump() && (!ignored || signal(sig, SIG_IGN) != SIG_ERR); });
      Ending e = runCommand(c);
      if (ignored) {
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store));
      } else {
        EXPECT_EQ(e.signal, sig) << "exit status " << e.code;
        EXPECT_TRUE(readFile(k) == store) << "the store changed";
      }
      EXPECT_FALSE(hasTempFile(dir.path()));
    }
  }
}

// A stop signal during the search ends the stand-in rg and the child it
// started, and no active file is written.
TEST(StopSignals, EndTheSearchAndWhatItStarted) {
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj"));
  writeProgram(dir.file("bin/rg"), kLingeringRg);
  writeFile(dir.file("knowledge.jsonl"), kSymbolEntry);
  std::vector<std::string> args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file",
                                   dir.file("active.jsonl"), "-audit-file", dir.file("audit.jsonl"),
                                   "-project-root", dir.file("proj")};
  pid_t pid = startTool(args, standInEnv(dir));
  ASSERT_TRUE(waitUntil([&] { return pathExists(dir.file("child.pid")); }));
  const pid_t rg = pidIn(dir.file("rg.pid"));
  const pid_t child = pidIn(dir.file("child.pid"));
  kill(pid, SIGTERM);
  const Ending e = waitEnding(pid);
  EXPECT_EQ(e.signal, SIGTERM) << "exit status " << e.code;
  EXPECT_TRUE(processEnds(rg));
  EXPECT_TRUE(processEnds(child));
  EXPECT_FALSE(pathExists(dir.file("active.jsonl")));
}

// Started with SIGTERM ignored (nohup, a background job of a script), the
// tool keeps it ignored: a SIGTERM during the run changes nothing.
TEST(StopSignals, OneTheCallerIgnoresStaysIgnored) {
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), kSymbolEntry);
  Ending e = runAroundSearch(dir,
                             {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file",
                              dir.file("active.jsonl"), "-audit-file", dir.file("audit.jsonl"), "-project-root",
                              dir.file("proj")},
                             true, [](pid_t tool) { kill(tool, SIGTERM); });
  EXPECT_EQ(e.signal, 0);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(readFile(dir.file("stderr")), "");
  EXPECT_NE(readFile(dir.file("active.jsonl")), "");
}

}  // namespace
}  // namespace ks::testing
