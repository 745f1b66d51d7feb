#include "platform/os/resolve_links.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/path_clean.h"

namespace ks {

std::optional<std::string> readLinkTarget(const std::string& path, int dirFd) {
  // The buffer grows until the whole target fits: the size lstat reports for
  // a link is not the length of its target everywhere (not under /proc).
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlinkat(dirFd, path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string pathOfDescriptor(int fd, const std::string& openedAs) {
#if defined(__linux__)
  if (std::optional<std::string> path = readLinkTarget("/proc/self/fd/" + std::to_string(fd));
      path && !path->empty() && (*path)[0] == '/') {
    return std::move(*path);
  }
#elif defined(__APPLE__)
  char buf[PATH_MAX];
  if (::fcntl(fd, F_GETPATH, buf) == 0) return buf;
#else
  (void)fd;
#endif
  // Without /proc: the path with every link resolved.
  char* real = ::realpath(openedAs.c_str(), nullptr);
  if (!real) return "";
  std::string path = real;
  ::free(real);
  return path;
}

namespace {

// Index of the last "/" in dest at or after `floor`, or npos.
size_t lastSlash(const std::string& dest, size_t floor) {
  for (size_t r = dest.size(); r > floor; --r)
    if (dest[r - 1] == '/') return r - 1;
  return std::string::npos;
}

}  // namespace

Result<std::string> resolveLinks(std::string_view input) {
  std::string path(input);
  // `vol` is the leading "/" of an absolute path, which ".." never removes.
  size_t volLen = (!path.empty() && path[0] == '/') ? 1 : 0;
  std::string dest = path.substr(0, volLen);
  int linksWalked = 0;
  size_t end = volLen;
  for (size_t start = volLen; start < path.size(); start = end) {
    while (start < path.size() && path[start] == '/') ++start;
    end = start;
    while (end < path.size() && path[end] != '/') ++end;
    if (end == start) break;
    std::string_view elem = std::string_view(path).substr(start, end - start);
    if (elem == ".") continue;
    if (elem == "..") {
      size_t r = lastSlash(dest, volLen);
      bool keep = r == std::string::npos ? dest.size() == volLen || dest.substr(volLen) == ".."
                                          : dest.substr(r + 1) == "..";
      if (r == std::string::npos && !keep) {
        dest.resize(volLen);  // a single element: back up to the start
      } else if (keep) {
        if (dest.size() > volLen) dest.push_back('/');
        dest.append("..");
      } else {
        dest.resize(r);
      }
      continue;
    }
    if (dest.size() > volLen && dest.back() != '/') dest.push_back('/');
    dest.append(elem);

    struct stat st;
    if (::lstat(dest.c_str(), &st) != 0) return fail(Error::wrap("lstat " + dest, Error::fromErrno(errno)));
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISDIR(st.st_mode) && end < path.size())
        return fail(Error::wrap("lstat " + dest, Error::fromErrno(ENOTDIR)));
      continue;
    }
    if (++linksWalked > kMaxLinks) return fail(Error("too many links in " + std::string(input)));
    std::optional<std::string> link = readLinkTarget(dest);
    if (!link) return fail(Error::wrap("readlink " + dest, Error::fromErrno(errno)));
    const bool absolute = !link->empty() && (*link)[0] == '/';
    link->append(path, end, std::string::npos);
    path = std::move(*link);
    if (absolute) {
      dest.assign(1, '/');
      volLen = 1;
      end = 1;
    } else {
      size_t r = lastSlash(dest, volLen);
      dest.resize(r == std::string::npos ? volLen : r);
      end = 0;
    }
  }
  return cleanPath(dest);
}

}  // namespace ks
