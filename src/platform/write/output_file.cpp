#include "platform/write/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/os/descriptor_path.h"
#include "platform/os/file_identity.h"
#include "platform/write/file_metadata.h"
#include "platform/os/folder.h"
#include "platform/os/path_clean.h"
#include "platform/os/resolve_links.h"
#include "platform/write/output_folder.h"
#include "platform/write/overwrite.h"
#include "platform/os/signals.h"
#include "platform/os/system_calls.h"

namespace ks {

namespace {

// The copy buffer of an overwrite from a file, and for moving bytes another
// process appended.
constexpr size_t kCopyBuffer = size_t{1} << 20;
// Writeback of a temporary file is started every this many bytes.
constexpr size_t kWritebackStep = size_t{8} << 20;

Error osError(const std::string& op, const std::string& path, int errnum) {
  return Error::wrap(op + " " + path, Error::fromErrno(errnum));
}

// A copy of the tool's descriptor `n` when it is open for writing on the
// file `st` describes; -1 otherwise. Writing through it keeps the caller's
// offset and append mode: "-active-file /dev/stdout >> log" adds to the log.
int writableCopyOf(int n, const struct stat& st) {
  const SystemCalls& sc = systemCalls();
  if (n < 0) return -1;
  int flags = sc.statusFlags(n);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return -1;
  struct stat nst;
  if (sc.fstat(n, &nst) != 0 || !sameFile(nst, st)) return -1;
  return sc.duplicate(n);
}

// Writes all of `data` to `fd` as the bytes come; 0 or the errno.
int writeAll(int fd, std::string_view data) {
  const SystemCalls& sc = systemCalls();
  while (!data.empty()) {
    const ssize_t n = sc.write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// The folders a copy of the new content may be kept in while a file is
// overwritten from memory: $TMPDIR where it is an absolute path, then /tmp.
std::vector<std::string> rescueFolders() {
  std::vector<std::string> folders;
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp == '/') folders.emplace_back(tmp);
  if (folders.empty() || folders.front() != "/tmp") folders.emplace_back("/tmp");
  return folders;
}

// The flushed copy of `content` that an overwrite from memory needs before
// the old content is touched, made for the file `name` in the first of the
// rescue folders that takes it. The error is the first folder's failure:
// "copy the new content to /tmp: write /tmp/.store.jsonl.tmp-k3J9aQ: No
// space left on device".
struct RescueCopy {
  Descriptor folder;  // the guard names the file through it: it must outlive the guard
  TempFile file;
};
Result<RescueCopy> rescueCopy(std::string_view content, const std::string& name) {
  const SystemCalls& sc = systemCalls();
  std::optional<Error> first;
  for (const std::string& folder : rescueFolders()) {
    auto failed = [&](Error e) {
      if (!first) first = Error::wrap("copy the new content to " + folder, std::move(e));
    };
    Descriptor dir(sc.openFolder(folder));
    if (!dir) {
      failed(osError("open", folder, errno));
      continue;
    }
    Result<std::optional<TempFile>> made = TempFile::create(dir.get(), folder, name);
    if (!made) {
      failed(made.error());
      continue;
    }
    if (!*made) {
      failed(Error("the folder takes no new file"));
      continue;
    }
    TempFile copy = std::move(**made);
    if (int err = writeAll(copy.fd(), content); err != 0) {
      failed(osError("write", copy.path(), err));
      (void)copy.remove();
      continue;
    }
    if (sc.flush(copy.fd()) != 0) {
      failed(osError("sync", copy.path(), errno));
      (void)copy.remove();
      continue;
    }
    return RescueCopy{std::move(dir), std::move(copy)};
  }
  return fail(std::move(*first));
}

}  // namespace

Result<OutputFile> OutputFile::open(const std::string& path) {
  const SystemCalls& sc = systemCalls();
  OutputFile f;
  f.path_ = path;
  int fd;
  do {
    fd = sc.open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(osError("open", path, errno));
  f.file_.reset(fd);
  if (sc.fstat(fd, &f.reached_) != 0) return fail(osError("stat", path, errno));
  const NamedDescriptor named = descriptorNamedBy(path);
  if (named.owner != DescriptorOwner::none) {
    // The file is held open by a process (the caller's shell redirection,
    // say): a replacement would leave that descriptor on a deleted file, and
    // a write from offset 0 would write over what the process wrote.
    f.facts_.throughDescriptorFolder = true;
    if (int copy = named.owner == DescriptorOwner::tool ? writableCopyOf(named.number, f.reached_) : -1; copy >= 0) {
      f.file_.reset(copy);
    } else if (S_ISREG(f.reached_.st_mode) && sc.setAppend(fd, true) != 0) {
      return fail(osError("open", path, errno));
    }
  } else if (!S_ISREG(f.reached_.st_mode)) {
    f.facts_.regularFile = false;
  } else {
    f.facts_.secondLink = f.reached_.st_nlink > 1;
    // Bytes another process appends during an overwrite are read back to be
    // moved after the new content.
    struct stat readSt;
    f.reader_.reset(sc.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
    if (f.reader_ && (sc.fstat(f.reader_.get(), &readSt) != 0 || !sameFile(readSt, f.reached_))) f.reader_.reset();
    if (Status s = f.makeTempFileBeside(); !s) return fail(s.error());
  }
  f.plan_ = plan(f.facts_);
  return f;
}

// Finds the reached file's folder and whether it takes a new file with the
// file's owner, making the temporary file there.
Status OutputFile::makeTempFileBeside() {
  const SystemCalls& sc = systemCalls();
  struct stat st;
  std::string reachedPath = path_;
  if (sc.lstat(path_.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || !sameFile(st, reached_)) {
    reachedPath = pathOfDescriptor(file_.get(), path_);
  }
  if (!reachedPath.empty()) {
    const FolderAndName split = splitFolderAndName(reachedPath);
    folderPath_ = split.folder;
    name_ = split.name;
    folder_.reset(sc.openFolder(folderPath_));
    // Out of descriptors or memory, or a failing device: an error, not a
    // reason to overwrite.
    if (!folder_ && (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == EIO)) {
      return fail(osError("open", folderPath_, errno));
    }
  }
  // The name must still lead to the file the open reached.
  if (!folder_ || sc.fstatat(folder_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(st, reached_)) {
    facts_.folderFound = false;
    return {};
  }
  // A temporary file in a folder that keeps every name could never be
  // renamed or removed again.
  if (folderKeepsNames(folder_.get())) {
    facts_.folderTakesNewFile = false;
    return {};
  }
  Result<std::optional<TempFile>> created = TempFile::create(folder_.get(), folderPath_, name_);
  if (!created) return fail(created.error());
  if (!*created) {
    facts_.folderTakesNewFile = false;
    return {};
  }
  temp_.emplace(std::move(**created));
  // The replacement must belong to the same owner and group, or the rename
  // would hand another user's file to this one.
  if (sc.fstat(temp_->fd(), &st) != 0) return fail(osError("stat", temp_->path(), errno));
  if ((st.st_uid != reached_.st_uid || st.st_gid != reached_.st_gid) &&
      sc.fchown(temp_->fd(), reached_.st_uid, reached_.st_gid) != 0) {
    facts_.ownerGiven = false;
  }
  return {};
}

Status OutputFile::write(std::string_view data) {
  switch (plan_.mode) {
    case WriteMode::overwriteFromMemory:
      inMemory_.append(data);
      return {};
    case WriteMode::stream:
      // The outer context already names the output.
      if (int err = writeAll(file_.get(), data); err != 0) return fail(Error::fromErrno(err));
      return {};
    case WriteMode::replace:
    case WriteMode::overwriteFromCopy:
      break;
  }
  if (int err = writeAll(temp_->fd(), data); err != 0) return fail(osError("write", temp_->path(), err));
  written_ += data.size();
  // Large files are handed to the disk while later rows are still being
  // encoded, so that the final flush has little left to wait for. A failure
  // here is reported by that flush.
  if (written_ - handedOver_ >= kWritebackStep) {
    systemCalls().startWriteback(temp_->fd(), static_cast<off_t>(handedOver_),
                                 static_cast<off_t>(written_ - handedOver_));
    handedOver_ = written_;
  }
  return {};
}

Error OutputFile::removingTemp(Error e) {
  if (!temp_) return e;
  Status removed = temp_->remove();
  temp_.reset();
  if (!removed) return Error::wrap("", std::move(e), "; " + removed.error().message());
  return e;
}

Status OutputFile::abandon() {
  if (!temp_) return {};
  Status removed = temp_->remove();
  temp_.reset();
  return removed;
}

Status OutputFile::commit(const BeforeChange& beforeChange) {
  switch (plan_.mode) {
    case WriteMode::stream:
      if (file_.close() != 0 && errno != EINTR) return fail(osError("close", path_, errno));
      return {};
    case WriteMode::replace:
      return commitReplace(beforeChange);
    case WriteMode::overwriteFromCopy:
    case WriteMode::overwriteFromMemory:
      return commitOverwrite(beforeChange);
  }
  return {};
}

Status OutputFile::commitReplace(const BeforeChange& beforeChange) {
  const SystemCalls& sc = systemCalls();
  // The file as it is now (its mode, ACL or attributes may have changed
  // during the run). The new file already has its owner; it gets everything
  // else the file carries, or the file is overwritten, which keeps all of it.
  struct stat now;
  if (sc.fstat(file_.get(), &now) != 0) return fail(removingTemp(osError("stat", path_, errno)));
  if (Status carried = carryMetadata(file_.get(), now, temp_->fd()); !carried) {
    facts_.metadataCarried = false;
    facts_.metadataCause = carried.error().message();
  }
  plan_ = plan(facts_);
  if (plan_.mode != WriteMode::replace) return commitOverwrite(beforeChange);
  if (sc.flush(temp_->fd()) != 0) return fail(removingTemp(osError("sync", temp_->path(), errno)));
  if (Status s = beforeChange(now); !s) return fail(removingTemp(s.error()));
  // The name must still lead to the file that was opened: a file put there
  // by someone else meanwhile is not this run's to replace.
  struct stat named;
  if (sc.fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, now)) {
    return fail(removingTemp(Error(path_ + " changed during the run")));
  }
  Result<bool> renamed = temp_->renameOver(name_);
  if (!renamed) return fail(removingTemp(renamed.error()));
  if (!*renamed) {
    facts_.renameRefused = true;
    plan_ = plan(facts_);
    return commitOverwrite(beforeChange);
  }
  temp_.reset();
  // Makes the rename itself durable; a failure here loses nothing.
  sc.flush(folder_.get());
  file_.reset();
  return {};
}

Status OutputFile::commitOverwrite(const BeforeChange& beforeChange) {
  const SystemCalls& sc = systemCalls();
  // Everything the overwrite needs is made before its first byte: once the
  // old content is reached, nothing may fail for want of memory.
  std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  // The complete new content in a flushed file before the old is touched:
  // the temporary file, or for an overwrite from memory a copy in $TMPDIR
  // where one can be made there.
  if (temp_ && sc.flush(temp_->fd()) != 0) return fail(removingTemp(osError("sync", temp_->path(), errno)));
  // Without such a copy the old content is not touched: a failure half way
  // (a disk that fills while copy-on-write blocks are overwritten) would
  // leave the file torn and the new content nowhere.
  if (!temp_) {
    Result<RescueCopy> rescue = rescueCopy(inMemory_, name_.empty() ? "output" : name_);
    if (!rescue) {
      return fail(Error::wrap("", std::move(rescue.error()),
                              " (a copy is needed before the file is overwritten in place, because " +
                                  describe(plan_.reason, facts_) + "; the file is unchanged)"));
    }
    rescueFolder_ = std::move(rescue->folder);
    temp_.emplace(std::move(rescue->file));
  }
  struct stat now;
  if (sc.fstat(file_.get(), &now) != 0) return fail(removingTemp(osError("stat", path_, errno)));
  if (Status s = beforeChange(now); !s) return fail(removingTemp(s.error()));
  const PrivilegeBits privileges = readPrivilegeBits(file_.get(), now);
  const bool fromCopy = plan_.mode == WriteMode::overwriteFromCopy;
  const OverwriteSource source = fromCopy ? OverwriteSource{{}, temp_->fd(), static_cast<off_t>(written_)}
                                          : OverwriteSource{inMemory_, -1, static_cast<off_t>(inMemory_.size())};
  OverwriteOutcome outcome;
  int closeErr = 0;
  const std::string* keptIn = nullptr;
  {
    // A stop signal waits until the file is whole again, or complete.
    StopSignalsHeld held;
    outcome = overwrite(file_.get(), reader_.get(), now.st_size, source, {buffer.get(), kCopyBuffer});
    if (outcome.ok()) {
      restorePrivilegeBits(file_.get(), privileges);
      if (file_.close() != 0 && errno != EINTR) {
        closeErr = errno;
        outcome.touched = true;
      }
    }
    // The only complete new content stays, out of the stop handler's reach.
    if (outcome.touched && (!outcome.ok() || closeErr != 0)) {
      if (temp_) keptIn = &temp_->keep();
      // A stop signal that came during the overwrite waits until the user
      // has been told where the new content is.
      holdStopSignalsUntilReported();
    }
  }
  if (outcome.ok() && closeErr == 0) {
    if (Status removed = abandon(); !removed) return fail(removed.error());
    return {};
  }
  Error e = closeErr != 0 ? osError("close", path_, closeErr) : osError("write", path_, outcome.err);
  switch (outcome.failed) {
    case OverwriteStep::changed: e = Error(path_ + " changed during the run"); break;
    case OverwriteStep::readSource: e = osError("read", temp_->path(), outcome.err); break;
    case OverwriteStep::flushGrowth:
    case OverwriteStep::flush: e = osError("sync", path_, outcome.err); break;
    case OverwriteStep::cut: e = osError("truncate", path_, outcome.err); break;
    default: break;
  }
  if (outcome.restoreErr != 0) {
    e = Error::wrap("", std::move(e), "; the old content could not be put back: " +
                                          osError("restore", path_, outcome.restoreErr).message());
  }
  if (!outcome.touched) return fail(removingTemp(std::move(e)));
  const std::string where = keptIn ? "the new content is kept in " + *keptIn : "the new content could not be kept";
  temp_.reset();
  return fail(Error::wrap("", std::move(e), " (overwritten because " + describe(plan_.reason, facts_) + "; " +
                                                where + ")"));
}

}  // namespace ks
