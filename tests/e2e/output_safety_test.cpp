// How the output files reach the disk when the tool owns a user's store: the
// kernel decides what may be opened, a regular file is replaced whole only
// where that keeps its identity, stop signals leave no temporary file and no
// search process behind, a closed pipe is an error, and lines appended to the
// store while the run goes on are never lost.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

const std::string& kStore = kTwoNotesStore;
const std::string& kActive = kTwoNotesActive;
const std::string& kAudit = kTwoNotesAudit;

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

// The expected active file, with the run time stamp taken from the audit.
std::string expectedActive(const std::string& auditPath) { return expand(kActive, runTimestamp(readFile(auditPath))); }

// A directory the unprivileged user can reach, with the store readable in it.
void openUp(const TempDir& dir) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  writeFile(dir.file("knowledge.jsonl"), kStore);
  makeDirs(dir.file("w"));
  ASSERT_EQ(chmod(dir.file("w").c_str(), 0777), 0);
}

#define REQUIRE_ROOT()                                                                   \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user"

// --- Paths that name a descriptor -------------------------------------------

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
    writeFile(dir.file("knowledge.jsonl"), kStore);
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
  writeFile(dir.file("knowledge.jsonl"), kStore);
  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", "/dev/stdout", "-audit-file",
              dir.file("audit.jsonl")};
  inv.stdoutReaderGone = true;
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write /dev/stdout: Broken pipe\n");
  EXPECT_FALSE(pathExists(dir.file("audit.jsonl")));
}

// --- What the kernel refuses stays refused ----------------------------------

TEST(KernelDecides, ReadOnlyFileIsRefusedAndUntouched) {
  REQUIRE_ROOT();
  TempDir dir;
  openUp(dir);
  const std::string target = dir.file("w/readonly.jsonl");
  writeFile(target, "precious\n");
  ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", target, "-audit-file",
              dir.file("w/audit.jsonl")};
  inv.user = kNobody;
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write " + target + ": open " + target + ": Permission denied\n");
  EXPECT_EQ(readFile(target), "precious\n");
  EXPECT_EQ(statOf(target).st_mode & 07777, 0444u);
  EXPECT_EQ(namesIn(dir.file("w")), std::vector<std::string>{"readonly.jsonl"});
}

// With fs.protected_symlinks on, a link that another user planted in a
// sticky world-writable directory is not followed, not even for root.
TEST(KernelDecides, ProtectedLinkIsNotFollowed) {
  REQUIRE_ROOT();
  const char* kKnob = "/proc/sys/fs/protected_symlinks";
  const std::string was = readFile(kKnob);
  if (was.empty()) GTEST_SKIP() << "no " << kKnob;
  if (was != "1\n") {
    std::ofstream knob(kKnob);
    knob << "1\n";
    knob.close();
    if (readFile(kKnob) != "1\n") GTEST_SKIP() << "cannot turn on " << kKnob;
  }
  struct Restore {
    std::string value;
    const char* knob;
    ~Restore() {
      std::ofstream out(knob);
      out << value;
    }
  } restore{was, kKnob};

  TempDir dir;
  openUp(dir);
  const std::string sticky = dir.file("sticky");
  makeDirs(sticky);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const std::string victim = dir.file("root-owned.jsonl");
  writeFile(victim, "precious\n");
  const std::string link = sticky + "/store.jsonl";
  Command plant;
  plant.argv = {"/bin/ln", "-s", victim, link};
  plant.inChild.push_back(asUser(kNobody));
  ASSERT_EQ(runCommand(plant).code, 0);

  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", link, "-audit-file",
              dir.file("audit.jsonl")};
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write " + link + ": open " + link + ": Permission denied\n");
  EXPECT_EQ(readFile(victim), "precious\n");
  EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
}

// --- Files that may be written but not replaced are written in place --------

// Each target may be written by the user running the tool, but a replacement
// would change what the file is: its owner, its links, or it needs a write
// in a directory the user may not write. The file keeps its inode, owner,
// mode and links, and holds the rows.
TEST(KeepsIdentity, WrittenInPlaceWhereReplacingWouldSplitTheFile) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    const char* dir;       // under the test directory; "." is root-owned 0755, "w" is 0777
    uid_t owner;
    mode_t mode;
    bool secondLink;
    bool asNobody;
  } cases[] = {
      {"another user's file in a writable directory", "w", 0, 0666, false, true},
      {"a writable file in a directory the user cannot write", ".", kNobody, 0640, false, true},
      {"a file with a second hard link", "w", 0, 0600, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    openUp(dir);
    const std::string target = dir.file(std::string(c.dir) + "/store.jsonl");
    const std::string audit = dir.file("w/audit.jsonl");
    writeFile(target, "a longer previous content that must not survive in any part\n");
    ASSERT_EQ(chown(target.c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (c.secondLink) {
      ASSERT_EQ(link(target.c_str(), dir.file("w/second-name.jsonl").c_str()), 0);
    }
    const struct stat before = statOf(target);
    Invocation inv;
    inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", target, "-audit-file", audit};
    if (c.asNobody) inv.user = kNobody;
    ToolRun run = runTool(inv);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(target), expectedActive(audit));
    const struct stat after = statOf(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    if (c.secondLink) {
      EXPECT_EQ(readFile(dir.file("w/second-name.jsonl")), readFile(target));
    }
    EXPECT_FALSE(hasTempFile(dir.file(c.dir)));
  }
}

// The usual way to hand a container a single file: a bind mount over
// another. The rename is refused (EBUSY), so the rows are written through
// the mount into the mounted file. The mount lives in a mount namespace of
// the child's own and vanishes with it.
TEST(KeepsIdentity, BindMountedFileIsWrittenThrough) {
  REQUIRE_ROOT();
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), kStore);
  const std::string source = dir.file("mounted.jsonl");
  const std::string mountPoint = dir.file("handed.jsonl");
  writeFile(source, "old content of the mounted file\n");
  writeFile(mountPoint, "hidden under the mount\n");
  const std::string audit = dir.file("audit.jsonl");
  const std::string err = dir.file("stderr");
  Command c = commandFor({"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", mountPoint, "-audit-file",
                          audit});
  c.errFile = err;
  c.inChild.push_back([&source, &mountPoint] {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(source.c_str(), mountPoint.c_str(), nullptr, MS_BIND, nullptr) == 0;
  });
  const Ending e = runCommand(c);
  if (e.code == 99) GTEST_SKIP() << "cannot bind-mount here";
  ASSERT_EQ(e.signal, 0);
  EXPECT_EQ(e.code, 0) << readFile(err);
  EXPECT_EQ(readFile(source), expectedActive(audit));
  EXPECT_EQ(readFile(mountPoint), "hidden under the mount\n");
  EXPECT_FALSE(hasTempFile(dir.path()));
}

TEST(KeepsIdentity, LongestFileNameIsReplaced) {
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), kStore);
  const std::string target = dir.file(std::string(250, 'n') + ".json");  // 255 bytes
  writeFile(target, "old\n");
  Invocation inv;
  inv.args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", target, "-audit-file",
              dir.file("audit.jsonl")};
  ToolRun run = runTool(inv);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(readFile(target), expectedActive(dir.file("audit.jsonl")));
  EXPECT_FALSE(hasTempFile(dir.path()));
}

// --- Signals and the search process -------------------------------------------

// Starts the tool without waiting, with `env` as its whole environment and
// its standard streams on the null device, or standard error on `errFile`.
pid_t startTool(const std::vector<std::string>& args, std::vector<std::string> env, const std::string& errFile = "") {
  Command c = commandFor(args);
  c.env = std::move(env);
  c.errFile = errFile;
  return startCommand(c);
}

// The environment of a run whose rg is the stand-in in `dir`/bin.
std::vector<std::string> standInEnv(const TempDir& dir) {
  return {"PATH=" + dir.file("bin") + ":/usr/bin:/bin", "KS_TEST_DIR=" + dir.path()};
}

// True once process `pid` has ended (gone, or a zombie nobody reaped yet);
// polls for at most about 10 s.
bool processEnds(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
    timespec ts{0, 5000000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

pid_t pidIn(const std::string& path) { return static_cast<pid_t>(std::stol(readFile(path))); }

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

// A stand-in rg that records its own process number and that of a child it
// starts, then waits. The tool must end both when it is stopped, and when
// the search runs past its time limit.
const char* kLingeringRg =
    "#!/bin/sh\n"
    "echo $$ > \"$KS_TEST_DIR/rg.pid.tmp\"; mv \"$KS_TEST_DIR/rg.pid.tmp\" \"$KS_TEST_DIR/rg.pid\"\n"
    "sleep 60 &\n"
    "echo $! > \"$KS_TEST_DIR/child.pid.tmp\"; mv \"$KS_TEST_DIR/child.pid.tmp\" \"$KS_TEST_DIR/child.pid\"\n"
    "wait\n";

std::string symbolStore() { return "{\"key\":\"k\",\"content\":\"see `load_config` first\"}\n"; }

TEST(StopSignals, EndTheSearchAndWhatItStarted) {
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj"));
  writeProgram(dir.file("bin/rg"), kLingeringRg);
  writeFile(dir.file("knowledge.jsonl"), symbolStore());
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

TEST(SearchLimit, KillsWhatTheSearchStarted) {
  TempDir dir;
  makeDirs(dir.file("bin"));
  makeDirs(dir.file("proj"));
  writeProgram(dir.file("bin/rg"), kLingeringRg);
  writeFile(dir.file("knowledge.jsonl"), symbolStore());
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

// --- Lines appended while the run goes on --------------------------------------

// A stand-in rg holds the run open until the test has appended a line to the
// store that the run is about to replace. The run must fail and leave the
// store with the appended line; the next run reads it.
TEST(ConcurrentAppend, ChangedStoreIsNotReplaced) {
  for (bool sameInode : {false, true}) {
    SCOPED_TRACE(sameInode ? "store with a second link (written in place)" : "store replaced by rename");
    TempDir dir;
    makeDirs(dir.file("bin"));
    makeDirs(dir.file("proj"));
    writeProgram(dir.file("bin/rg"),
                 "#!/bin/sh\n"
                 ": > \"$KS_TEST_DIR/searching\"\n"
                 "i=0; while [ ! -e \"$KS_TEST_DIR/go\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
                 "exit 1\n");
    const std::string k = dir.file("knowledge.jsonl");
    const std::string original = symbolStore() + kStore;
    writeFile(k, original);
    if (sameInode) {
      ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    }

    pid_t pid = startTool({"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl"),
                           "-project-root", dir.file("proj")},
                          standInEnv(dir), dir.file("stderr"));
    ASSERT_TRUE(waitUntil([&] { return pathExists(dir.file("searching")); }));
    const std::string appended = "{\"key\":\"late\",\"content\":\"Added by a hook during the run\"}\n";
    {
      std::ofstream out(k, std::ios::binary | std::ios::app);
      out << appended;
    }
    writeFile(dir.file("go"), "");
    const Ending e = waitEnding(pid);
    ASSERT_EQ(e.signal, 0);
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(readFile(dir.file("stderr")), "write " + k + ": " + k + " changed during the run\n");
    EXPECT_EQ(readFile(k), original + appended);
    EXPECT_FALSE(pathExists(dir.file("audit.jsonl")));
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
}

}  // namespace
}  // namespace ks::testing
