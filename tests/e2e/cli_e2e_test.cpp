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

// A version request prints the version on standard output wherever it comes
// among the options, as a help request would; a malformed option before it
// still wins.
TEST(CommandLine, VersionOnStandardOutput) {
  TempDir dir;
  const std::string version = std::string("knowledge-sanitize ") + KS_VERSION + "\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--version"}, 0, version, ""},
      {{"-version"}, 0, version, ""},
      {{"-version=x"}, 0, version, ""},
      {{"-knowledge-file", "k", "--version", "-x"}, 0, version, ""},
      {{"-x", "--version"}, 2, "", "flag provided but not defined: -x\n" + usage()},
      {{"-v"}, 2, "", "flag provided but not defined: -v\n" + usage()},
      {{"--help", "--version"}, 0, "", usage()},
  };
  for (const Case& c : cases) {
    ToolRun run = runTool({c.args, dir.path(), "/usr/bin:/bin"});
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
}

// Standard output that cannot take the version is a failure like any other.
TEST(CommandLine, VersionThatCannotBeWrittenFails) {
  Invocation full{{"--version"}, "", "/usr/bin:/bin"};
  full.stdoutFile = "/dev/full";
  ToolRun run = runTool(full);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write standard output: No space left on device\n");

  Invocation closed{{"--version"}, "", "/usr/bin:/bin"};
  closed.stdoutReaderGone = true;
  run = runTool(closed);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "write standard output: Broken pipe\n");
}

// Every file and link in `dir` with what it holds (a link: its target), to
// show that a refused run touched nothing.
std::vector<std::string> snapshot(const std::string& dir) {
  std::vector<std::string> items;
  for (const std::string& name : namesIn(dir)) {
    const std::string path = dir + "/" + name;
    struct stat st {};
    lstat(path.c_str(), &st);
    std::string item = name + " ino " + std::to_string(st.st_ino) + ": ";
    if (S_ISLNK(st.st_mode)) {
      item += "-> " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      item += readFile(path);
    }
    items.push_back(item);
  }
  return items;
}

// The audit file, written last, must not replace another file of the run: a
// path naming the active file, the knowledge file or the archive file however
// it is spelled or linked is refused before anything is read. The active file
// may still be the knowledge file or the archive file, and outputs to the
// caller's descriptors go one after the other.
TEST(CommandLine, AuditFileCollidingWithAnotherFileIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test directory
    std::string err;                // empty: the run goes ahead
  } cases[] = {
      {"same path", {"-knowledge-file", "k.jsonl", "-active-file", "a.jsonl", "-audit-file", "a.jsonl"},
       "audit-file and active-file name the same file: a.jsonl\n"},
      {"same path, not yet existing",
       {"-knowledge-file", "k.jsonl", "-active-file", "new.jsonl", "-audit-file", "new.jsonl"},
       "audit-file and active-file name the same file: new.jsonl\n"},
      {"./ spelling", {"-knowledge-file", "k.jsonl", "-active-file", "a.jsonl", "-audit-file", "./a.jsonl"},
       "audit-file and active-file name the same file: ./a.jsonl\n"},
      {"absolute and relative, not yet existing",
       {"-knowledge-file", "k.jsonl", "-active-file", "new.jsonl", "-audit-file", "@/sub/../new.jsonl"},
       "audit-file and active-file name the same file: @/sub/../new.jsonl\n"},
      {"hard link", {"-knowledge-file", "k.jsonl", "-active-file", "a.jsonl", "-audit-file", "hard.jsonl"},
       "audit-file and active-file name the same file: hard.jsonl\n"},
      {"symbolic link to the active file",
       {"-knowledge-file", "k.jsonl", "-active-file", "a.jsonl", "-audit-file", "link.jsonl"},
       "audit-file and active-file name the same file: link.jsonl\n"},
      {"dangling symbolic link to the active path",
       {"-knowledge-file", "k.jsonl", "-active-file", "new.jsonl", "-audit-file", "dangling.jsonl"},
       "audit-file and active-file name the same file: dangling.jsonl\n"},
      {"linked folder, not yet existing",
       {"-knowledge-file", "k.jsonl", "-active-file", "sub/new.jsonl", "-audit-file", "sublink/new.jsonl"},
       "audit-file and active-file name the same file: sublink/new.jsonl\n"},
      {"audit = knowledge", {"-knowledge-file", "k.jsonl", "-active-file", "a.jsonl", "-audit-file", "k.jsonl"},
       "audit-file and knowledge-file name the same file: k.jsonl\n"},
      {"audit = missing knowledge",
       {"-knowledge-file", "none.jsonl", "-active-file", "a.jsonl", "-audit-file", "none.jsonl"},
       "audit-file and knowledge-file name the same file: none.jsonl\n"},
      {"audit = archive",
       {"-knowledge-file", "k.jsonl", "-archive-file", "ar.jsonl", "-active-file", "a.jsonl", "-audit-file",
        "@/ar.jsonl"},
       "audit-file and archive-file name the same file: @/ar.jsonl\n"},
      {"all three the same",
       {"-knowledge-file", "k.jsonl", "-active-file", "k.jsonl", "-audit-file", "k.jsonl"},
       "audit-file and active-file name the same file: k.jsonl\n"},
      {"active = knowledge", {"-knowledge-file", "k.jsonl", "-active-file", "k.jsonl", "-audit-file", "u.jsonl"}, ""},
      {"active = archive",
       {"-knowledge-file", "k.jsonl", "-archive-file", "ar.jsonl", "-active-file", "ar.jsonl", "-audit-file",
        "u.jsonl"},
       ""},
      {"/dev/stdout for both",
       {"-knowledge-file", "k.jsonl", "-active-file", "/dev/stdout", "-audit-file", "/dev/stdout"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("k.jsonl"), kTwoNotesStore);
    writeFile(dir.file("ar.jsonl"), "");
    writeFile(dir.file("a.jsonl"), "old active\n");
    makeDirs(dir.file("sub"));
    ASSERT_EQ(link(dir.file("a.jsonl").c_str(), dir.file("hard.jsonl").c_str()), 0);
    ASSERT_EQ(symlink("a.jsonl", dir.file("link.jsonl").c_str()), 0);
    ASSERT_EQ(symlink("new.jsonl", dir.file("dangling.jsonl").c_str()), 0);
    ASSERT_EQ(symlink("sub", dir.file("sublink").c_str()), 0);
    std::vector<std::string> args = c.args;
    for (std::string& a : args) replaceAll(a, "@", dir.path());
    const std::vector<std::string> before = snapshot(dir.path());
    const std::vector<std::string> subBefore = snapshot(dir.file("sub"));

    ToolRun run = runTool({args, dir.path(), "/nonexistent"});
    if (!c.err.empty()) {
      std::string err = c.err;
      replaceAll(err, "@", dir.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, err);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(snapshot(dir.path()), before);
      EXPECT_EQ(snapshot(dir.file("sub")), subBefore);
      continue;
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string& active = args[args.size() - 3];
    if (active == "/dev/stdout") {
      const std::string ts = runTimestamp(run.out);
      EXPECT_EQ(run.out, expand(kTwoNotesActive + kTwoNotesAudit, ts));
      EXPECT_EQ(snapshot(dir.path()), before);
    } else {
      expectOutputs(run, dir.file(active), dir.file("u.jsonl"), kTwoNotesActive, kTwoNotesAudit);
    }
  }
}

// An output that reaches the knowledge or archive file through a descriptor
// (the caller's redirection) is written as a stream from the descriptor's
// offset, over the store's start: the old tail would stay behind a cut line.
// It is refused like a colliding audit file, whichever output it is and
// however the input is named; the store is untouched.
TEST(CommandLine, OutputThroughADescriptorOfTheStoreIsRefused) {
  if (underLauncher()) GTEST_SKIP() << "the descriptors are the launcher's";
  struct Case {
    const char* name;
    const char* args;
    const char* redirections;
    const char* err;
  } cases[] = {
      {"active file, descriptor 3 open on the store", "-knowledge-file k.jsonl -active-file /dev/fd/3 -audit-file u.jsonl",
       "3<>k.jsonl", "active-file and knowledge-file name the same file: /dev/fd/3\n"},
      {"active file, standard input from the store", "-knowledge-file k.jsonl -active-file /dev/stdin -audit-file u.jsonl",
       "<k.jsonl", "active-file and knowledge-file name the same file: /dev/stdin\n"},
      {"active file, the archive", "-archive-file ar.jsonl -knowledge-file k.jsonl -active-file /dev/fd/3 -audit-file u.jsonl",
       "3<>ar.jsonl", "active-file and archive-file name the same file: /dev/fd/3\n"},
      {"audit file, the store read through standard input",
       "-knowledge-file /dev/stdin -active-file a.jsonl -audit-file /dev/fd/3", "<k.jsonl 3<>k.jsonl",
       "audit-file and knowledge-file name the same file: /dev/fd/3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("k.jsonl"), kTwoNotesStore);
    writeFile(dir.file("ar.jsonl"), kTwoNotesStore);
    const std::vector<std::string> before = snapshot(dir.path());
    ASSERT_TRUE(shell("cd " + dir.path() + " && { " + toolBinary() + " " + c.args + " " + c.redirections +
                      " 2>err; echo $? >status; }"));
    EXPECT_EQ(readFile(dir.file("status")), "1\n");
    EXPECT_EQ(readFile(dir.file("err")), c.err);
    unlink(dir.file("status").c_str());
    unlink(dir.file("err").c_str());
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// A file system that finds names without regard to letter case, as FAT,
// NTFS, SMB shares and macOS's default volumes do: every name below the
// mount point is looked up in the folder given (the script's second
// argument) by its lower case; inode numbers are that folder's own.
const char* const kCaseFoldingFs = R"(
import errno, os, sys
from fusepy import FUSE, FuseOSError, Operations
mount, back = sys.argv[1], sys.argv[2]
def real(path):
    at = back
    for part in [p for p in path.split("/") if p]:
        names = os.listdir(at)
        match = part if part in names else next((n for n in names if n.lower() == part.lower()), None)
        if match is None:
            raise FuseOSError(errno.ENOENT)
        at = os.path.join(at, match)
    return at
class Folding(Operations):
    def getattr(self, path, fh=None):
        st = os.lstat(real(path))
        return {k: getattr(st, k) for k in ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_ino",
                                            "st_atime", "st_mtime", "st_ctime")}
    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(real(path))
FUSE(Folding(), mount, foreground=True, use_ino=True)
)";

// Two output paths that name no file yet but would be created as one file:
// through a bind mount of their folder, or (on a file system that ignores
// letter case) spelled in another case. The audit trail would replace the
// active file; both are refused before anything is read. The same names
// in another case on a file system that keeps case are two files.
TEST(CommandLine, MissingOutputsThatWouldBeOneFileAreRefused) {
  if (geteuid() != 0 || underLauncher()) GTEST_SKIP() << "needs root for the mounts";
  struct Case {
    const char* name;
    const char* mount;  // the kind of mount at @/m
    const char* active;
    const char* audit;
    bool refused;
  } cases[] = {
      {"bind mount of the folder", "bind", "@/out/new.jsonl", "@/m/new.jsonl", true},
      {"bind mount, other names", "bind", "@/out/new.jsonl", "@/m/other.jsonl", false},
      {"letter case, file system that ignores case", "folding", "@/m/new.jsonl", "@/m/NEW.jsonl", true},
      {"letter case, file system that keeps case", "none", "@/out/new.jsonl", "@/out/NEW.jsonl", false},
  };
  std::string notRun;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir.file("k.jsonl"), kTwoNotesStore);
    makeDirs(dir.file("out"));
    makeDirs(dir.file("m"));
    const std::string mnt = dir.file("m");
    std::optional<FuseMount> folding;
    if (std::string(c.mount) == "bind") {
      if (!shell("mount --bind " + dir.file("out") + " " + mnt)) GTEST_SKIP() << "cannot bind-mount here";
    } else if (std::string(c.mount) == "folding") {
      // A name in the folder, so that its case rule shows.
      writeFile(dir.file("out/Notes.txt"), "");
      folding.emplace(dir, kCaseFoldingFs, std::vector<std::string>{dir.file("out")}, mnt);
      if (!folding->skip().empty()) {
        notRun += std::string(notRun.empty() ? "" : "; ") + c.name + " (" + folding->skip() + ")";
        continue;
      }
    }
    std::string active = c.active, audit = c.audit;
    replaceAll(active, "@", dir.path());
    replaceAll(audit, "@", dir.path());
    ToolRun run = runTool({{"-knowledge-file", dir.file("k.jsonl"), "-active-file", active, "-audit-file", audit},
                           dir.path(), "/nonexistent"});
    const bool activeMade = pathExists(active);
    if (std::string(c.mount) == "bind") shell("umount " + mnt);
    if (c.refused) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "audit-file and active-file name the same file: " + audit + "\n");
      EXPECT_FALSE(activeMade);
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(activeMade);
    }
  }
  if (!notRun.empty()) GTEST_SKIP() << "not run: " << notRun;
}

}  // namespace
}  // namespace ks::testing
