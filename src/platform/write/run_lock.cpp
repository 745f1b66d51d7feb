#include "platform/write/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "platform/os/descriptor_path.h"
#include "platform/os/file_identity.h"
#include "platform/os/resolve_links.h"

namespace ks {

namespace {

// One file or folder to lock.
struct Target {
  dev_t dev = 0;
  ino_t ino = 0;
  bool exclusive = false;
  bool folder = false;
  size_t path = 0;       // index of the configured path it belongs to
  std::string openPath;  // where to open it
};

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What `paths` lead to now, in locking order, each file or folder once
// (exclusive where any path wants it so). Only looks: nothing is opened, so
// that the second look, with the locks held, needs no descriptor more.
std::vector<Target> identify(std::span<const LockedPath> paths) {
  std::vector<Target> targets;
  for (size_t i = 0; i < paths.size(); ++i) {
    const LockedPath& p = paths[i];
    if (p.path.empty()) continue;
    struct stat st;
    const bool exists = ::stat(p.path.c_str(), &st) == 0;
    // Devices, pipes, sockets and folders are never replaced: nothing to
    // take turns on (and a device is never opened: a tape rewinds).
    if (exists && !S_ISREG(st.st_mode)) continue;
    if (exists) targets.push_back({st.st_dev, st.st_ino, p.write, false, i, p.path});
    // Through a descriptor folder the file's folder is not the run's to
    // lock (/proc/self/fd, /dev).
    if (descriptorNamedBy(p.path).owner != DescriptorOwner::none) continue;
    std::string place;
    if (exists) {
      Result<std::string> real = resolveLinks(p.path);
      place = real ? folderOf(*real) : folderOf(p.path);
    } else {
      place = folderOf(creationPath(p.path));
    }
    // A file the run will create changes its folder; one that exists only
    // needs its folder to stay as it is while the run reads or writes it.
    if (::stat(place.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      targets.push_back({st.st_dev, st.st_ino, p.write && !exists, true, i, place});
    }
  }
  std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    return std::tie(a.dev, a.ino) < std::tie(b.dev, b.ino);
  });
  std::vector<Target> merged;
  for (Target& t : targets) {
    if (!merged.empty() && merged.back().dev == t.dev && merged.back().ino == t.ino) {
      if (t.exclusive && !merged.back().exclusive) {
        merged.back().exclusive = true;
        merged.back().path = t.path;
      }
      continue;
    }
    merged.push_back(std::move(t));
  }
  return merged;
}

bool sameTargets(const std::vector<Target>& a, const std::vector<Target>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Target& x, const Target& y) {
    return x.dev == y.dev && x.ino == y.ino && x.exclusive == y.exclusive;
  });
}

std::string describeWait(std::chrono::milliseconds patience) {
  const long long ms = patience.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  return std::to_string(ms) + " milliseconds";
}

void pause(std::chrono::milliseconds d) {
  timespec ts{static_cast<time_t>(d.count() / 1000), static_cast<long>(d.count() % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace

Result<RunLock> RunLock::acquire(std::span<const LockedPath> paths, std::chrono::milliseconds patience) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + patience;
  auto heldBy = [&](size_t path) {
    return fail(Error("lock " + paths[path].path + ": another run holds it (waited " + describeWait(patience) + ")"));
  };
  for (;;) {
    const std::vector<Target> targets = identify(paths);
    std::vector<Descriptor> held;
    bool moved = false;
    for (const Target& t : targets) {
      Descriptor fd;
      do {
        fd.reset(::open(t.openPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (t.folder ? O_DIRECTORY : O_NONBLOCK)));
      } while (!fd && errno == EINTR);
      if (!fd) {
        // Out of descriptors or memory the run could not go on anyway; a
        // file or folder the user may not read is passed over.
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) {
          return fail(Error::wrap("lock " + paths[t.path].path, Error::wrap("open " + t.openPath, Error::fromErrno(errno))));
        }
        continue;
      }
      struct stat st;
      if (::fstat(fd.get(), &st) != 0 || st.st_dev != t.dev || st.st_ino != t.ino) {
        moved = true;  // replaced between the look and the open
        break;
      }
      std::chrono::milliseconds delay{1};
      for (;;) {
        if (::flock(fd.get(), (t.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
          held.push_back(std::move(fd));
          break;
        }
        if (errno == EINTR) continue;
        // No locks on this file system (ENOLCK, EOPNOTSUPP, or EBADF where
        // a network file system wants a writable descriptor): passed over.
        if (errno != EWOULDBLOCK && errno != EAGAIN) break;
        if (Clock::now() >= deadline) return heldBy(t.path);
        pause(delay);
        delay = std::min(delay * 2, std::chrono::milliseconds{50});
      }
    }
    // The run before may have replaced a file by a rename, or created one,
    // while this run waited: the locks are then on what is no longer there.
    if (!moved && sameTargets(targets, identify(paths))) {
      RunLock lock;
      lock.held_ = std::move(held);
      return lock;
    }
    if (Clock::now() >= deadline) return heldBy(targets.empty() ? 0 : targets.front().path);
  }
}

}  // namespace ks
