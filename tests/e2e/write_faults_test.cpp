// What an adversarial user found in the writes of the store, each as the
// real kernel shows it: every terminating signal waits for the store and
// cleans up; another process's descriptor is a stream; a line appended by a
// real process during an overwrite is kept; reflinked blocks on a nearly full
// XFS are unshared before the store is touched; set-user-ID bits and file
// capabilities come back after an overwrite.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

#define REQUIRE_TRACING()                                                      \
  if (programPath("strace").empty()) GTEST_SKIP() << "strace is not installed"; \
  if (underLauncher()) GTEST_SKIP() << "the tool's system calls are the emulator's under a launcher"

// A store whose active file is shorter than the store (each key four times)
// or longer (every entry kept, the five members added to each).
std::string shrinkingStore(int lines = 4000) {
  std::string store;
  for (int i = 0; i < lines; ++i) {
    store += "{\"key\":\"k" + std::to_string(i % (lines / 4)) + "\",\"ts\":" + std::to_string(i) +
             ",\"content\":\"Version " + std::to_string(i) + " of a note that was written again and again\"}\n";
  }
  return store;
}


// Quotes `word` for the shell.
std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

const int kOtherStopSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// --- Every terminating signal is a stop signal -------------------------------------

// Each signal, delivered (by strace) at the first write over a store that
// has a second link, ends the tool by that signal only once the store holds
// the whole new content; the temporary file is gone.
TEST(StopSignals, EveryTerminatingSignalWaitsForTheCompleteStore) {
  REQUIRE_TRACING();
  for (int sig : kOtherStopSignals) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    const std::string k = dir.file("knowledge.jsonl");
    const std::string store = shrinkingStore();
    writeFile(k, store);
    ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    Command c = tracedCommand(programPath("strace"),
                              {"-e", "trace=pwrite64", "-e", "inject=pwrite64:signal=" + std::to_string(sig) + ":when=1"},
                              {"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
    c.inChild.push_back([] {
      struct rlimit none {0, 0};
      return setrlimit(RLIMIT_CORE, &none) == 0;
    });
    Ending e = runCommand(c);
    EXPECT_EQ(e.signal, sig) << "exit status " << e.code;
    EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store)) << "the store is not the complete new content";
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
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
      c.inChild.push_back([sig, ignored] {
        struct rlimit none {0, 0};
        return setrlimit(RLIMIT_CORE, &none) == 0 && (!ignored || signal(sig, SIG_IGN) != SIG_ERR);
      });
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

// --- Creating the temporary file ---------------------------------------------------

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
      // With the fewest descriptors the run cannot take its turn on the
      // store or read it (a static binary loads no libraries first, so it
      // gets that far); with more, the temporary file is what fails, and
      // that must be an error too.
      if (err.rfind("write " + k + ": ", 0) == 0) {
        ++refusedAtWrite;
      } else {
        EXPECT_TRUE(err.rfind("open " + k + ": ", 0) == 0 || err.rfind("lock " + k + ": ", 0) == 0) << err;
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

// --- Another process's descriptor ------------------------------------------------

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

// --- A real appender during an overwrite ------------------------------------------

// The run stops itself (strace delivers SIGSTOP after a chosen call on the
// store, which has a second link), a real process appends a line, the run
// goes on. The line must follow the new content, or, when it came among the
// new bytes beyond the old end, the run fails as changed and the store is
// the old content followed by the line.
TEST(ConcurrentAppend, LineAppendedDuringTheOverwriteIsKept) {
  REQUIRE_TRACING();
  const std::string line = "{\"key\":\"late\",\"content\":\"Added by a hook during the run\"}\n";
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
    appender.argv = {"/bin/sh", "-c", "printf '%s\\n' " + shellQuoted(line.substr(0, line.size() - 1)) + " >> " + shellQuoted(k)};
    ASSERT_EQ(runCommand(appender).code, 0);
    const std::string pidText = readFile(trace).substr(0, readFile(trace).find(' '));
    // The tool is the traced process named on the trace's lines.
    kill(static_cast<pid_t>(std::stol(pidText)), SIGCONT);
    Ending e = waitEnding(tracer);
    if (c.changed) {
      EXPECT_EQ(e.code, 1);
      EXPECT_EQ(readFile(dir.file("stderr")), "write " + k + ": " + k + " changed during the run\n");
      EXPECT_TRUE(readFile(k) == store + line) << "not the old store and the line";
    } else {
      EXPECT_EQ(e.code, 0) << readFile(dir.file("stderr"));
      EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store) + line) << "not the new store and the line";
    }
    EXPECT_FALSE(hasTempFile(dir.path()));
  }
}

// --- Reflinked blocks on a nearly full XFS -----------------------------------------

// The store shares its blocks with a reflinked copy (cp --reflink) on an XFS
// file system with less room left than the new content needs. It is
// bind-mounted over a file of a roomy file system (the temporary file is
// written there, the rename is refused, and the copy over the store would
// tear it chunk by chunk), or it lies in a folder the user cannot write
// (overwritten from memory). Either way the shared blocks are given their
// own before the old content is touched, and that fails: one line, status
// 1, the store and the copy as they were.
TEST(InPlaceWrite, ReflinkedStoreOnAFullXfsStaysWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  const std::string mkfs = !programPath("mkfs.xfs").empty()          ? programPath("mkfs.xfs")
                           : access("/sbin/mkfs.xfs", X_OK) == 0     ? "/sbin/mkfs.xfs"
                           : access("/usr/sbin/mkfs.xfs", X_OK) == 0 ? "/usr/sbin/mkfs.xfs"
                                                                      : "";
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.xfs is not installed (xfsprogs)";
  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "folder the user cannot write" : "bind mount");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string image = dir.file("xfs.img");
    const std::string mnt = dir.file("mnt");
    makeDirs(mnt);
    makeDirs(dir.file("w"));
    ASSERT_EQ(chmod(dir.file("w").c_str(), 0777), 0);
    ASSERT_TRUE(shell("truncate -s 320M " + image + " && " + mkfs + " -q -m reflink=1 " + image));
    if (!shell("mount -o loop " + image + " " + mnt)) GTEST_SKIP() << "cannot mount a loop device here";
    struct Unmount {
      std::string at;
      ~Unmount() { shell("umount " + at); }
    } unmount{mnt};

    const std::string store = shrinkingStore(80000);
    const std::string k = mnt + "/knowledge.jsonl";
    writeFile(k, store);
    ASSERT_TRUE(shell("cp --reflink=always " + k + " " + mnt + "/copy.jsonl"));
    std::string target = k;
    ChildHook inChild;
    if (fromMemory) {
      ASSERT_EQ(chown(k.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(mnt.c_str(), 0755), 0);
      inChild = asUser(kNobody);
    } else {
      target = dir.file("w/handed.jsonl");
      writeFile(target, "hidden under the mount\n");
      inChild = [k, target] {
        return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(k.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
      };
    }
    // Leaves free half of what the new content takes.
    const size_t newLength = cleanActive(store).size();
    ASSERT_TRUE(shell("sync; fill=$(( $(df -k --output=avail " + mnt + " | tail -n 1) - " +
                      std::to_string(newLength / 2 / 1024) + " )); dd if=/dev/zero of=" + mnt +
                      "/filler bs=1k count=$fill; sync"));
    Command cmd =
        commandFor({"-knowledge-file", target, "-active-file", target, "-audit-file", dir.file("w/audit.jsonl")});
    cmd.inChild.push_back(inChild);
    cmd.errFile = dir.file("w/stderr");
    Ending e = runCommand(cmd);
    if (e.code == 99) GTEST_SKIP() << "cannot bind-mount here";
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(readFile(dir.file("w/stderr")), "write " + target + ": write " + target + ": No space left on device\n");
    EXPECT_TRUE(readFile(k) == store) << "the store changed";
    EXPECT_TRUE(readFile(mnt + "/copy.jsonl") == store) << "the copy changed";
    EXPECT_FALSE(hasTempFile(mnt));
    EXPECT_FALSE(hasTempFile(dir.file("w")));
  }
}

// The XFS project ID of the store (the quota its blocks count against)
// stays: the replacement is given it, or where it cannot be, the store is
// overwritten. As root and as the store's owner.
TEST(InPlaceWrite, ProjectIdIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  if (underLauncher()) GTEST_SKIP() << "the emulator does not implement the project ID's requests";
  const std::string mkfs = !programPath("mkfs.xfs").empty()          ? programPath("mkfs.xfs")
                           : access("/sbin/mkfs.xfs", X_OK) == 0     ? "/sbin/mkfs.xfs"
                           : access("/usr/sbin/mkfs.xfs", X_OK) == 0 ? "/usr/sbin/mkfs.xfs"
                                                                      : "";
  if (mkfs.empty()) GTEST_SKIP() << "mkfs.xfs is not installed (xfsprogs)";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string image = dir.file("xfs.img");
  const std::string mnt = dir.file("mnt");
  makeDirs(mnt);
  ASSERT_TRUE(shell("truncate -s 320M " + image + " && " + mkfs + " -q " + image));
  if (!shell("mount -o loop " + image + " " + mnt)) GTEST_SKIP() << "cannot mount a loop device here";
  struct Unmount {
    std::string at;
    ~Unmount() { shell("umount " + at); }
  } unmount{mnt};
  ASSERT_EQ(chmod(mnt.c_str(), 0777), 0);
  for (bool asOwner : {false, true}) {
    SCOPED_TRACE(asOwner ? "run as the store's owner" : "run as root");
    const std::string k = mnt + (asOwner ? "/owned.jsonl" : "/knowledge.jsonl");
    const std::string store = growingStore();
    writeFile(k, store);
    if (asOwner) {
      ASSERT_EQ(chown(k.c_str(), kNobody, kNobody), 0);
    }
    const int fd = open(k.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct fsxattr attr {};
    ASSERT_EQ(ioctl(fd, FS_IOC_FSGETXATTR, &attr), 0);
    attr.fsx_projid = 42;
    ASSERT_EQ(ioctl(fd, FS_IOC_FSSETXATTR, &attr), 0) << std::strerror(errno);
    close(fd);
    Command cmd = commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", mnt + "/audit.jsonl"});
    if (asOwner) cmd.inChild.push_back(asUser(kNobody));
    cmd.errFile = dir.file("stderr");
    Ending e = runCommand(cmd);
    EXPECT_EQ(e.code, 0) << readFile(dir.file("stderr"));
    EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store));
    const int after = open(k.c_str(), O_RDONLY);
    ASSERT_GE(after, 0);
    struct fsxattr now {};
    ASSERT_EQ(ioctl(after, FS_IOC_FSGETXATTR, &now), 0);
    close(after);
    EXPECT_EQ(now.fsx_projid, 42u);
    unlink((mnt + "/audit.jsonl").c_str());
  }
}

// --- What a write clears -----------------------------------------------------------

// Writing to a file makes the kernel clear its set-user-ID bit (for a
// writer without CAP_FSETID) and its file capabilities (for everyone). After
// an overwrite the tool puts them back where the user may: the owner its
// set-user-ID bit, root the capabilities.
TEST(InPlaceWrite, OverwriteRestoresSetUserIdAndCapabilities) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set capabilities and run as the store's owner";
  // VFS_CAP_REVISION_2 with CAP_NET_BIND_SERVICE (10) permitted and effective.
  const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
  for (bool asOwner : {true, false}) {
    SCOPED_TRACE(asOwner ? "set-user-ID, run as the owner" : "capabilities, run as root");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string k = dir.file("knowledge.jsonl");
    const std::string store = growingStore();
    writeFile(k, store);
    ASSERT_EQ(link(k.c_str(), dir.file("second-name.jsonl").c_str()), 0);
    if (asOwner) {
      ASSERT_EQ(chown(k.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod(k.c_str(), 04755), 0);
    } else if (setxattr(k.c_str(), "security.capability", capability.data(), capability.size(), 0) != 0) {
      GTEST_SKIP() << "no file capabilities here: " << std::strerror(errno);
    }
    Command cmd = commandFor({"-knowledge-file", k, "-active-file", k, "-audit-file", dir.file("audit.jsonl")});
    if (asOwner) cmd.inChild.push_back(asUser(kNobody));
    cmd.errFile = dir.file("stderr");
    Ending e = runCommand(cmd);
    EXPECT_EQ(e.code, 0) << readFile(dir.file("stderr"));
    EXPECT_TRUE(blankRunStamps(readFile(k)) == cleanActive(store));
    struct stat st {};
    ASSERT_EQ(stat(k.c_str(), &st), 0);
    if (asOwner) {
      EXPECT_EQ(st.st_mode & 07777, 04755u);
    } else {
      char value[64];
      const ssize_t n = getxattr(k.c_str(), "security.capability", value, sizeof value);
      EXPECT_TRUE(n == static_cast<ssize_t>(capability.size()) && std::string(value, capability.size()) == capability)
          << "capabilities lost";
    }
  }
}

}  // namespace
}  // namespace ks::testing
