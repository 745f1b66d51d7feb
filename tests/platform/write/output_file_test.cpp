// The write layer over its system-call seam: the table of modes and reasons,
// and what each failure, stop signal or concurrent append at each step leaves
// on the disk and says. The calls are the system's own except the one a test
// makes fail (tests/platform/faulty_calls.h), so these run unprivileged.
#include "platform/write/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/faulty_calls.h"
#include "platform/os/signals.h"
#include "platform/write/write_plan.h"
#include "test_util.h"

// A failing allocator: while `gAllocationsFail` is on, every allocation by
// operator new fails (std::bad_alloc, or null for the nothrow forms). Every
// form that is not over-aligned is replaced, with the matching deletes, so
// that what one allocates the other frees.
namespace {
bool gAllocationsFail = false;

void* allocate(std::size_t size) noexcept { return gAllocationsFail ? nullptr : std::malloc(size ? size : 1); }
void* allocateOrThrow(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace ks {
namespace {

using testing::Call;
using testing::Injected;
using testing::Injection;
using testing::inodeOf;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// --- The table ----------------------------------------------------------------

TEST(WritePlan, EachFactLeadsToItsModeAndReason) {
  struct Case {
    const char* name;
    void (*set)(WriteFacts&);
    WriteMode mode;
    WriteReason reason;
  } cases[] = {
      {"nothing special", [](WriteFacts&) {}, WriteMode::replace, WriteReason::replaceable},
      {"descriptor folder", [](WriteFacts& f) { f.throughDescriptorFolder = true; f.secondLink = true; },
       WriteMode::stream, WriteReason::processDescriptor},
      {"device", [](WriteFacts& f) { f.regularFile = false; }, WriteMode::stream, WriteReason::notRegularFile},
      {"folder unknown", [](WriteFacts& f) { f.folderFound = false; f.secondLink = true; },
       WriteMode::overwriteFromMemory, WriteReason::folderUnknown},
      {"folder refuses", [](WriteFacts& f) { f.folderTakesNewFile = false; f.secondLink = true; },
       WriteMode::overwriteFromMemory, WriteReason::folderTakesNoNewFile},
      {"second link", [](WriteFacts& f) { f.secondLink = true; f.ownerGiven = false; },
       WriteMode::overwriteFromCopy, WriteReason::secondLink},
      {"owner", [](WriteFacts& f) { f.ownerGiven = false; f.metadataCarried = false; },
       WriteMode::overwriteFromCopy, WriteReason::ownerNotGiven},
      {"metadata", [](WriteFacts& f) { f.metadataCarried = false; f.renameRefused = true; },
       WriteMode::overwriteFromCopy, WriteReason::metadataNotCarried},
      {"rename refused", [](WriteFacts& f) { f.renameRefused = true; }, WriteMode::overwriteFromCopy,
       WriteReason::renameRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFacts facts;
    c.set(facts);
    const WritePlan p = plan(facts);
    EXPECT_EQ(p.mode, c.mode);
    EXPECT_EQ(p.reason, c.reason);
    EXPECT_FALSE(describe(p.reason).empty());
  }
}

// --- Helpers ------------------------------------------------------------------

std::string lines(const char* word, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string("{\"") + word + "\":" + std::to_string(i) + "}\n";
  return out;
}

// Old and new contents of a store whose new content is shorter or longer.
struct Contents {
  std::string old;
  std::string fresh;
};
const Contents kShrinking{lines("old", 12000), lines("new", 3000)};
const Contents kGrowing{lines("old", 3000), lines("new", 12000)};

// How the store is reached.
enum class Way { oneLink, secondLink, folderRefuses };

// Writes `content` to `path` through an OutputFile, in pieces, as the row
// writer does; the error's text ("" on success) and the plan.
struct Written {
  std::string error;
  WriteMode mode = WriteMode::stream;
  WriteReason reason = WriteReason::notRegularFile;
};
Written writeThrough(const std::string& path, const std::string& content) {
  Written w;
  Result<OutputFile> file = OutputFile::open(path);
  if (!file) {
    w.error = file.error().message();
    return w;
  }
  w.mode = file->mode();
  w.reason = file->reason();
  for (size_t at = 0; at < content.size(); at += 64 << 10) {
    if (Status s = file->write(std::string_view(content).substr(at, 64 << 10)); !s) {
      w.error = s.error().message();
      if (Status removed = file->abandon(); !removed) w.error += "; " + removed.error().message();
      return w;
    }
  }
  Status committed = file->commit([](const struct stat&) -> Status { return {}; });
  if (!committed) w.error = committed.error().message();
  w.mode = file->mode();
  w.reason = file->reason();
  return w;
}

// The names of the temporary files in `dir`.
std::vector<std::string> tempFilesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    if (std::strstr(e->d_name, ".tmp-")) names.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  return names;
}

// The file an error names as holding the new content: what follows `lead`
// (which ends "the new content is kept in ") up to the closing parenthesis;
// empty, with a failure recorded, when the error does not begin with `lead`.
std::string keptCopy(const std::string& error, const std::string& lead) {
  EXPECT_EQ(error.rfind(lead, 0), 0u) << error;
  if (error.rfind(lead, 0) != 0 || error.size() < lead.size() + 1) return "";
  return error.substr(lead.size(), error.size() - lead.size() - 1);
}

// A store in its own folder, reached as `way` says: with a second link, or
// in a folder that refuses a new file (every create in it fails with
// EACCES, which `refuse` adds to an injection).
struct Store {
  TempDir dir;
  std::string path;
  explicit Store(const std::string& content, Way way = Way::oneLink) : path(dir.file("store.jsonl")) {
    writeFile(path, content);
    if (way == Way::secondLink) {
      EXPECT_EQ(link(path.c_str(), dir.file("other-name.jsonl").c_str()), 0);
    }
  }
};

// --- Creating the temporary file ------------------------------------------------

// Only a folder's refusal (EACCES, EPERM, EROFS) sends the write in place;
// any other failure to create the temporary file is an error that leaves the
// store as it was.
TEST(OutputFileSeam, TemporaryFileThatCannotBeMadeIsAnErrorUnlessTheFolderRefuses) {
  struct Case {
    int err;
    bool refusal;
  } cases[] = {{EMFILE, false}, {ENFILE, false}, {ENOSPC, false}, {EIO, false}, {EDQUOT, false},
               {EACCES, true},  {EPERM, true},   {EROFS, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::strerror(c.err));
    Store store(kGrowing.old);
    const ino_t inode = inodeOf(store.path);
    Injection in;
    in.add({.call = Call::openat, .every = true, .err = c.err, .file = inodeOf(store.dir.path())});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kGrowing.fresh);
    }
    if (c.refusal) {
      EXPECT_EQ(w.error, "");
      EXPECT_EQ(w.mode, WriteMode::overwriteFromMemory);
      EXPECT_EQ(w.reason, WriteReason::folderTakesNoNewFile);
      EXPECT_TRUE(readFile(store.path) == kGrowing.fresh);
      EXPECT_EQ(inodeOf(store.path), inode);
    } else {
      const std::string lead = "create " + store.dir.path() + "/.store.jsonl.tmp-";
      EXPECT_EQ(w.error.rfind(lead, 0), 0u) << w.error;
      EXPECT_EQ(w.error.substr(std::min(w.error.size(), lead.size() + 6)), std::string(": ") + std::strerror(c.err));
      EXPECT_TRUE(readFile(store.path) == kGrowing.old);
    }
    EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
  }
}

// --- Removing it ----------------------------------------------------------------

// A temporary file that cannot be removed (its folder made append-only
// during the run) is named in the error, whatever else happened.
TEST(OutputFileSeam, TemporaryFileThatCannotBeRemovedIsNamed) {
  struct Case {
    const char* name;
    Way way;
    Call failing;  // besides the removal; Call::count for none
    int err;
    const char* old;  // what the store then holds: "old" or "new"
  } cases[] = {
      {"a write of the temporary file fails", Way::oneLink, Call::write, ENOSPC, "old"},
      {"the overwrite from the copy succeeds", Way::secondLink, Call::count, 0, "new"},
      {"the growth of an overwrite fails", Way::secondLink, Call::ftruncate, 0, "old"},
      {"the flush of the growth fails", Way::secondLink, Call::flush, EIO, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(kGrowing.old, c.way);
    Injection in;
    in.add({.call = Call::unlinkat, .every = true, .err = EPERM});
    if (c.failing == Call::flush) in.add({.call = Call::flush, .err = c.err, .file = inodeOf(store.path)});
    if (c.failing == Call::write) in.add({.call = Call::write, .err = c.err});
    if (c.failing == Call::ftruncate) in.add({.call = Call::write, .err = ENOSPC, .file = inodeOf(store.path)});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kGrowing.fresh);
    }
    const std::vector<std::string> left = tempFilesIn(store.dir.path());
    ASSERT_EQ(left.size(), 1u) << w.error;
    const std::string removal = "remove " + left[0] + ": Operation not permitted";
    EXPECT_EQ(w.error.substr(w.error.size() - std::min(w.error.size(), removal.size())), removal) << w.error;
    if (c.failing == Call::count) {
      EXPECT_EQ(w.error, removal);
    }
    EXPECT_TRUE(readFile(store.path) == (std::string(c.old) == "old" ? kGrowing.old : kGrowing.fresh));
    unlink(left[0].c_str());
  }
}

// --- Failures at each step of an overwrite ----------------------------------------

// Every failure before the old content is reached leaves it whole, with the
// error of the step; every failure after it leaves the complete new content
// in a named file (the temporary file, or for an overwrite from memory its
// copy in $TMPDIR), and the error says why the file was written in place.
TEST(OutputFileSeam, FailureAtEachStepOfAnOverwrite) {
  struct Case {
    const char* name;
    Way way;
    const Contents* contents;
    Call call;
    int when;
    int err;
    const char* op;  // the failing operation as the error names it
    bool torn;
  } cases[] = {
      {"growth write", Way::secondLink, &kGrowing, Call::write, 1, ENOSPC, "write", false},
      {"growth write, quota", Way::folderRefuses, &kGrowing, Call::write, 1, EDQUOT, "write", false},
      {"growth flush", Way::secondLink, &kGrowing, Call::flush, 1, EIO, "sync", false},
      {"unsharing", Way::secondLink, &kShrinking, Call::unshare, 1, ENOSPC, "write", false},
      {"unsharing, from memory", Way::folderRefuses, &kGrowing, Call::unshare, 1, ENOSPC, "write", false},
      {"overwrite", Way::secondLink, &kShrinking, Call::pwrite, 1, EIO, "write", true},
      {"overwrite from memory", Way::folderRefuses, &kShrinking, Call::pwrite, 1, ENOSPC, "write", true},
      {"cut", Way::secondLink, &kShrinking, Call::ftruncate, 1, EIO, "truncate", true},
      {"final flush", Way::secondLink, &kGrowing, Call::flush, 2, EDQUOT, "sync", true},
      {"final flush from memory", Way::folderRefuses, &kShrinking, Call::flush, 1, EIO, "sync", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(c.contents->old, c.way == Way::folderRefuses ? Way::oneLink : c.way);
    Injection in;
    if (c.way == Way::folderRefuses) {
      in.add({.call = Call::openat, .every = true, .err = EACCES, .file = inodeOf(store.dir.path())});
    }
    in.add({.call = c.call, .when = c.when, .err = c.err, .file = inodeOf(store.path)});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, c.contents->fresh);
    }
    const std::string lead = std::string(c.op) + " " + store.path + ": " + std::strerror(c.err);
    if (!c.torn) {
      EXPECT_EQ(w.error, lead);
      EXPECT_TRUE(readFile(store.path) == c.contents->old) << "the store changed";
      EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
      continue;
    }
    const std::string why = c.way == Way::secondLink ? "the file has a second link" : "the file's folder takes no new file";
    const std::string middle = lead + " (overwritten because " + why + "; the new content is kept in ";
    const std::string kept = keptCopy(w.error, middle);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(readFile(kept) == c.contents->fresh) << kept;
    unlink(kept.c_str());
  }
}

// An overwrite from memory touches the old content only once a flushed copy
// of the new content exists. Where neither $TMPDIR nor /tmp takes one (the
// file cannot be made, written or flushed there), the write fails and the
// store stays as it was: a failure half way through the overwrite would
// otherwise leave it torn with the new content nowhere.
TEST(OutputFileSeam, OverwriteFromMemoryNeedsAFlushedCopyFirst) {
  struct Case {
    const char* name;
    Call call;
    int err;
    const char* cause;  // how the error names the failing call, after the folder
  } cases[] = {
      {"copy not made", Call::openat, ENOSPC, "create "},
      {"copy not written", Call::write, ENOSPC, "write "},
      {"copy not flushed", Call::flush, EIO, "sync "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(kGrowing.old);
    TempDir rescue;
    testing::ScopedEnv tmpdir("TMPDIR", rescue.path().c_str());
    Injection in;
    in.add({.call = Call::openat, .every = true, .err = EACCES, .file = inodeOf(store.dir.path())});
    in.add({.call = c.call, .every = true, .err = c.err});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kGrowing.fresh);
    }
    const std::string lead = "copy the new content to " + rescue.path() + ": " + c.cause + rescue.path() + "/.store.jsonl.tmp-";
    EXPECT_EQ(w.error.rfind(lead, 0), 0u) << w.error;
    const std::string tail = std::string(": ") + std::strerror(c.err) +
                             " (a copy is needed before the file is overwritten in place, because the file's folder "
                             "takes no new file; the file is unchanged)";
    EXPECT_TRUE(w.error.size() > tail.size() && w.error.substr(w.error.size() - tail.size()) == tail) << w.error;
    EXPECT_TRUE(readFile(store.path) == kGrowing.old) << "the store changed";
    EXPECT_EQ(tempFilesIn(rescue.path()), std::vector<std::string>{});
  }
}

// A stop signal that arrives while the old content is being overwritten
// waits; when that overwrite then fails, the error naming the kept copy must
// reach the user (main prints it, then lets the signals in) before the
// signal ends the tool.
TEST(OutputFileSeam, HeldStopSignalWaitsForTheErrorThatNamesTheCopy) {
  Store store(kShrinking.old, Way::secondLink);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const ino_t file = inodeOf(store.path);
  pid_t pid = fork();
  if (pid == 0) {
    ::close(report[0]);
    if (!installStopHandlers()) _exit(2);
    Injection in;
    in.add({.call = Call::pwrite, .when = 1, .err = EIO, .file = file, .before = [] { ::raise(SIGINT); }});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kShrinking.fresh);
    }
    (void)!::write(report[1], w.error.data(), w.error.size());
    releaseStopSignals();
    _exit(3);
  }
  ::close(report[1]);
  std::string said;
  char buf[4096];
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
  ::close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const std::string lead = "write " + store.path + ": " + std::strerror(EIO) +
                           " (overwritten because the file has a second link; the new content is kept in ";
  const std::string kept = keptCopy(said, lead);
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(readFile(kept) == kShrinking.fresh) << kept;
  unlink(kept.c_str());
}

// Writes that take only half of what they are given, everywhere: the
// content still comes out whole in every mode.
TEST(OutputFileSeam, ShortWritesEverywhere) {
  for (Way way : {Way::oneLink, Way::secondLink, Way::folderRefuses}) {
    for (const Contents* contents : {&kShrinking, &kGrowing}) {
      Store store(contents->old, way == Way::folderRefuses ? Way::oneLink : way);
      Injection in;
      if (way == Way::folderRefuses) {
        in.add({.call = Call::openat, .every = true, .err = EACCES, .file = inodeOf(store.dir.path())});
      }
      in.add({.call = Call::write, .every = true, .shortWrite = true});
      in.add({.call = Call::pwrite, .every = true, .shortWrite = true});
      Written w;
      {
        Injected injected(in);
        w = writeThrough(store.path, contents->fresh);
      }
      EXPECT_EQ(w.error, "");
      EXPECT_TRUE(readFile(store.path) == contents->fresh);
      EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
    }
  }
}

// --- Opening the file -------------------------------------------------------------

// The open of the path is the kernel's to refuse: its failure is the error and
// nothing changed; an interrupted open is tried again.
TEST(OutputFileSeam, OpenThatFailsIsTheErrorAndChangesNothing) {
  for (int err : {EACCES, EMFILE, ENOSPC, EINTR}) {
    SCOPED_TRACE(std::strerror(err));
    Store store(kGrowing.old);
    Injection in;
    in.add({.call = Call::open, .err = err});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kGrowing.fresh);
    }
    if (err == EINTR) {
      EXPECT_EQ(w.error, "");
      EXPECT_TRUE(readFile(store.path) == kGrowing.fresh);
    } else {
      EXPECT_EQ(w.error, "open " + store.path + ": " + std::strerror(err));
      EXPECT_TRUE(readFile(store.path) == kGrowing.old) << "the store changed";
    }
    EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
  }
}

// The folder of the reached file: running out of descriptors or a failing
// device is an error; any other failure to open it makes the write an
// overwrite from memory. Where $TMPDIR's folder then cannot be opened, the
// copy goes to /tmp.
TEST(OutputFileSeam, FolderThatCannotBeOpened) {
  struct Case {
    const char* name;
    int when;
    int err;
    bool error;
  } cases[] = {
      {"out of descriptors", 1, EMFILE, true},
      {"failing device", 1, EIO, true},
      {"no search permission", 1, EACCES, false},
      {"$TMPDIR's folder", 2, EACCES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(kGrowing.old);
    TempDir rescue;
    testing::ScopedEnv tmpdir("TMPDIR", rescue.path().c_str());
    Injection in;
    if (c.when == 2) in.add({.call = Call::openat, .every = true, .err = EACCES, .file = inodeOf(store.dir.path())});
    in.add({.call = Call::openFolder, .when = c.when, .err = c.err});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kGrowing.fresh);
    }
    if (c.error) {
      EXPECT_EQ(w.error, "open " + store.dir.path() + ": " + std::strerror(c.err));
      EXPECT_TRUE(readFile(store.path) == kGrowing.old) << "the store changed";
    } else {
      EXPECT_EQ(w.error, "");
      EXPECT_EQ(w.mode, WriteMode::overwriteFromMemory);
      EXPECT_EQ(w.reason, c.when == 2 ? WriteReason::folderTakesNoNewFile : WriteReason::folderUnknown);
      EXPECT_TRUE(readFile(store.path) == kGrowing.fresh);
    }
    EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
    EXPECT_EQ(tempFilesIn(rescue.path()), std::vector<std::string>{});
  }
}

// --- What decides the plan at the commit ---------------------------------------------

// A new file that cannot be given the owner (as root: fchown refused), what
// the file carries (its mode) or the file's place (a rename refused) makes
// the write an overwrite from the finished copy: the store keeps its inode
// and owner and gets the new content.
TEST(OutputFileSeam, NewFileThatCannotTakeTheStoresPlaceMakesAnOverwrite) {
  struct Case {
    const char* name;
    Call call;
    int err;
    WriteReason reason;
  } cases[] = {
      {"owner not given", Call::fchown, EPERM, WriteReason::ownerNotGiven},
      {"mode not given", Call::fchmod, EPERM, WriteReason::metadataNotCarried},
      {"rename refused, mount point", Call::renameat, EBUSY, WriteReason::renameRefused},
      {"rename refused, other file system", Call::renameat, EXDEV, WriteReason::renameRefused},
      {"rename refused, not permitted", Call::renameat, EPERM, WriteReason::renameRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(kShrinking.old);
    ASSERT_EQ(chmod(store.path.c_str(), 0640), 0);
    if (c.call == Call::fchown && chown(store.path.c_str(), 4242, 4242) != 0) {
      GTEST_SKIP() << "giving the store another owner needs root";
    }
    struct stat before {};
    ASSERT_EQ(stat(store.path.c_str(), &before), 0);
    Injection in;
    in.add({.call = c.call, .err = c.err});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kShrinking.fresh);
    }
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.mode, WriteMode::overwriteFromCopy);
    EXPECT_EQ(w.reason, c.reason);
    EXPECT_TRUE(readFile(store.path) == kShrinking.fresh);
    struct stat after {};
    ASSERT_EQ(stat(store.path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
  }
}

// A rename that fails for another reason than a refusal is the error; the
// store stays as it was.
TEST(OutputFileSeam, RenameThatFailsIsTheError) {
  for (int err : {EIO, ENOSPC}) {
    SCOPED_TRACE(std::strerror(err));
    Store store(kGrowing.old);
    Injection in;
    in.add({.call = Call::renameat, .err = err});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kGrowing.fresh);
    }
    const std::string lead = "rename " + store.dir.path() + "/.store.jsonl.tmp-";
    EXPECT_EQ(w.error.rfind(lead, 0), 0u) << w.error;
    EXPECT_EQ(w.error.substr(std::min(w.error.size(), lead.size() + 6)), std::string(": ") + std::strerror(err));
    EXPECT_TRUE(readFile(store.path) == kGrowing.old) << "the store changed";
    EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
  }
}

// An overwrite made because the mode could not be given, failing after it
// reached the old content: the error says what could not be given.
TEST(OutputFileSeam, OverwriteErrorNamesWhatCouldNotBeGiven) {
  Store store(kShrinking.old);
  ASSERT_EQ(chmod(store.path.c_str(), 0640), 0);
  Injection in;
  in.add({.call = Call::fchmod, .err = EPERM});
  in.add({.call = Call::pwrite, .err = EIO, .file = inodeOf(store.path)});
  Written w;
  {
    Injected injected(in);
    w = writeThrough(store.path, kShrinking.fresh);
  }
  const std::string lead = "write " + store.path + ": " + std::strerror(EIO) +
                           " (overwritten because a new file cannot be given all the file carries: set mode 0640: " +
                           std::strerror(EPERM) + "; the new content is kept in ";
  const std::string kept = keptCopy(w.error, lead);
  ASSERT_FALSE(kept.empty());
  EXPECT_TRUE(readFile(kept) == kShrinking.fresh) << kept;
  unlink(kept.c_str());
}

// --- Closing ----------------------------------------------------------------------

// The close of a stream, or of the store after an overwrite, may report a
// write the system deferred: that is the error (after an overwrite, with the
// copy named, since the store's content cannot be trusted). An interrupted
// close is not a failure.
TEST(OutputFileSeam, CloseThatFailsIsTheError) {
  struct Case {
    const char* name;
    bool stream;
    int err;
  } cases[] = {
      {"stream", true, EIO},
      {"stream, interrupted", true, EINTR},
      {"after an overwrite", false, EIO},
      {"after an overwrite, interrupted", false, EINTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(kShrinking.old, Way::secondLink);
    const std::string path = c.stream ? "/dev/null" : store.path;
    Injection in;
    in.add({.call = Call::close, .err = c.err, .file = inodeOf(path)});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(path, kShrinking.fresh);
    }
    EXPECT_EQ(w.mode, c.stream ? WriteMode::stream : WriteMode::overwriteFromCopy);
    if (!c.stream) {
      EXPECT_TRUE(readFile(store.path) == kShrinking.fresh);
    }
    EXPECT_EQ(tempFilesIn(store.dir.path()).size(), c.stream || c.err == EINTR ? 0u : 1u);
    if (c.err == EINTR) {
      EXPECT_EQ(w.error, "");
      continue;
    }
    const std::string lead = "close " + path + ": " + std::strerror(c.err);
    if (c.stream) {
      EXPECT_EQ(w.error, lead);
      continue;
    }
    const std::string middle = lead + " (overwritten because the file has a second link; the new content is kept in ";
    const std::string kept = keptCopy(w.error, middle);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(readFile(kept) == kShrinking.fresh) << kept;
    unlink(kept.c_str());
  }
}

// --- Moving what another process appended ------------------------------------------

// A line appended during the overwrite of a longer store is moved to follow
// the new content, read back through a second descriptor. Where that
// descriptor could not be opened, or reading through it fails, the cut fails
// after the old content was reached: the copy is named.
TEST(OutputFileSeam, AppendedLineThatCannotBeMovedIsAFailedCut) {
  const std::string line = "{\"key\":\"late\",\"content\":\"appended by a hook\"}\n";
  struct Case {
    const char* name;
    Call call;
    int when;
    int err;
  } cases[] = {
      {"reader not opened", Call::open, 2, EMFILE},
      {"reading fails", Call::pread, 1, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(kShrinking.old, Way::secondLink);
    const int appender = open(store.path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appender, 0);
    const ino_t file = inodeOf(store.path);
    Injection in;
    in.add({.call = c.call, .when = c.when, .err = c.err, .file = c.call == Call::open ? 0 : file});
    in.add({.call = Call::pwrite, .file = file, .before = [&] {
              ASSERT_EQ(::write(appender, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            }});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kShrinking.fresh);
    }
    close(appender);
    const int err = c.call == Call::open ? EBADF : c.err;
    const std::string lead = "truncate " + store.path + ": " + std::strerror(err) +
                             " (overwritten because the file has a second link; the new content is kept in ";
    const std::string kept = keptCopy(w.error, lead);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(readFile(kept) == kShrinking.fresh) << kept;
    unlink(kept.c_str());
  }
  // Without an appended line the missing reader is never needed.
  Store store(kShrinking.old, Way::secondLink);
  Injection in;
  in.add({.call = Call::open, .when = 2, .err = EMFILE});
  Written w;
  {
    Injected injected(in);
    w = writeThrough(store.path, kShrinking.fresh);
  }
  EXPECT_EQ(w.error, "");
  EXPECT_TRUE(readFile(store.path) == kShrinking.fresh);
}

// --- Restoring the old content after a failed growth ---------------------------------

// The growth (the part of a longer content beyond the old end) is cut off
// again when a later step before the overwrite fails. When that cut fails
// too, the store keeps the appended part after its old content: the copy of
// the new content is then kept and named, and the error says that the old
// content could not be put back.
TEST(OutputFileSeam, RestoreThatFailsAfterAFailedGrowth) {
  struct Case {
    const char* name;
    Call call;
    int err;
    const char* op;
  } cases[] = {
      {"growth flush", Call::flush, EIO, "sync"},
      {"unsharing", Call::unshare, ENOSPC, "write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(kGrowing.old, Way::secondLink);
    const ino_t file = inodeOf(store.path);
    Injection in;
    in.add({.call = c.call, .err = c.err, .file = file});
    in.add({.call = Call::ftruncate, .every = true, .err = EIO, .file = file});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, kGrowing.fresh);
    }
    const std::string lead = std::string(c.op) + " " + store.path + ": " + std::strerror(c.err) +
                             "; the old content could not be put back: restore " + store.path + ": " +
                             std::strerror(EIO) +
                             " (overwritten because the file has a second link; the new content is kept in ";
    const std::string kept = keptCopy(w.error, lead);
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(readFile(kept) == kGrowing.fresh) << kept;
    EXPECT_TRUE(readFile(store.path) == kGrowing.old + kGrowing.fresh.substr(kGrowing.old.size()));
    EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{kept});
    unlink(kept.c_str());
  }
}

// --- Lines appended by another process during an overwrite ----------------------

// Another process appends a line at a moment of the overwrite. The line is
// never lost: it follows the new content, or (when it came among the new
// bytes beyond the old end) the run fails as changed and the store is the
// old content followed by the line.
TEST(OutputFileSeam, LineAppendedDuringAnOverwriteIsKept) {
  const std::string line = "{\"key\":\"late\",\"content\":\"appended by a hook\"}\n";
  struct Case {
    const char* name;
    Way way;
    const Contents* contents;
    Call call;  // the line is appended just before the first such call on the store
    bool changed;
  } cases[] = {
      {"before the part beyond the old end", Way::secondLink, &kGrowing, Call::write, true},
      {"before it, from memory", Way::folderRefuses, &kGrowing, Call::write, true},
      {"at the growth flush", Way::secondLink, &kGrowing, Call::flush, false},
      {"during the copy, growing", Way::secondLink, &kGrowing, Call::pwrite, false},
      {"during the copy, shrinking", Way::secondLink, &kShrinking, Call::pwrite, false},
      {"during the copy, from memory", Way::folderRefuses, &kShrinking, Call::pwrite, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store store(c.contents->old, c.way == Way::folderRefuses ? Way::oneLink : c.way);
    const int appender = open(store.path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(appender, 0);
    Injection in;
    if (c.way == Way::folderRefuses) {
      in.add({.call = Call::openat, .every = true, .err = EACCES, .file = inodeOf(store.dir.path())});
    }
    in.add({.call = c.call, .file = inodeOf(store.path), .before = [&] {
              ASSERT_EQ(::write(appender, line.data(), line.size()), static_cast<ssize_t>(line.size()));
            }});
    Written w;
    {
      Injected injected(in);
      w = writeThrough(store.path, c.contents->fresh);
    }
    close(appender);
    if (c.changed) {
      EXPECT_EQ(w.error, store.path + " changed during the run");
      EXPECT_TRUE(readFile(store.path) == c.contents->old + line);
    } else {
      EXPECT_EQ(w.error, "");
      EXPECT_TRUE(readFile(store.path) == c.contents->fresh + line);
    }
    EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
  }
}

// --- Nothing may throw once the old content is reached -----------------------------

// From the first write at an offset of the old file until the commit
// returns, every allocation fails: the overwrite needs none, so the store
// comes out complete and new.
TEST(OutputFileSeam, OverwriteAllocatesNothingOnceTheOldContentIsReached) {
  for (Way way : {Way::secondLink, Way::folderRefuses}) {
    for (const Contents* contents : {&kShrinking, &kGrowing}) {
      Store store(contents->old, way == Way::folderRefuses ? Way::oneLink : way);
      Injection in;
      if (way == Way::folderRefuses) {
        in.add({.call = Call::openat, .every = true, .err = EACCES, .file = inodeOf(store.dir.path())});
      }
      in.add({.call = Call::pwrite, .file = inodeOf(store.path), .before = [] { gAllocationsFail = true; }});
      bool threw = false;
      Written w;
      {
        Injected injected(in);
        try {
          w = writeThrough(store.path, contents->fresh);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        gAllocationsFail = false;
      }
      EXPECT_FALSE(threw);
      EXPECT_EQ(w.error, "");
      EXPECT_TRUE(readFile(store.path) == contents->fresh);
    }
  }
}

// --- A stop signal between any two calls ------------------------------------------

// The tool, in a child process with the stop handlers installed, gets SIGINT
// just before its Nth system call of the write, for every N: it ends by
// SIGINT (or, when N is past the last call, finishes), the store is either
// the old or the complete new content, and no temporary file is left.
TEST(OutputFileSeam, StopSignalBetweenAnyTwoCallsLeavesOldOrNew) {
  for (Way way : {Way::oneLink, Way::secondLink, Way::folderRefuses}) {
    for (const Contents* contents : {&kShrinking, &kGrowing}) {
      SCOPED_TRACE(way == Way::oneLink ? "replace" : way == Way::secondLink ? "from a copy" : "from memory");
      SCOPED_TRACE(contents == &kShrinking ? "shrinking" : "growing");
      bool finished = false;
      for (int n = 1; n < 400 && !finished; ++n) {
        Store store(contents->old, way == Way::folderRefuses ? Way::oneLink : way);
        const ino_t folder = inodeOf(store.dir.path());
        pid_t pid = fork();
        if (pid == 0) {
          if (!installStopHandlers()) _exit(2);
          Injection in;
          if (way == Way::folderRefuses) in.add({.call = Call::openat, .every = true, .err = EACCES, .file = folder});
          in.signalAt = n;
          in.signal = SIGINT;
          Injected injected(in);
          Written w = writeThrough(store.path, contents->fresh);
          _exit(w.error.empty() ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        SCOPED_TRACE("signal before call " + std::to_string(n));
        finished = WIFEXITED(status);
        if (finished) {
          EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        }
        const std::string now = readFile(store.path);
        EXPECT_TRUE(now == contents->old || now == contents->fresh) << "torn store";
        EXPECT_EQ(tempFilesIn(store.dir.path()), std::vector<std::string>{});
        if (HasFailure()) return;
      }
      EXPECT_TRUE(finished);
    }
  }
}

}  // namespace
}  // namespace ks
