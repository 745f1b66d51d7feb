/*
 * Asks the system about a path, and searches a file's bytes in a single pass. The scan checks file
 * and needles first, then slides a window over the data, marking each needle once seen and filling
 * the head on the way. A read error discards all that was gathered, while an empty file gives an
 * empty head and no finds.
 */
#include "platform/file_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

namespace ks {

namespace {

constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kMaxNeedle = 4096;

class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<FileScan> scanFile(const std::string& path, std::span<const std::string_view> needles, size_t headSize) {
  OpenFile file(path);
  if (file.fd() < 0) return std::nullopt;
  struct stat st {};
  // Checked on the open descriptor, so the file examined is the one read.
  if (fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  FileScan scan;
  scan.found.assign(needles.size(), false);
  size_t longest = 0;
  for (std::string_view n : needles) {
    // The size limit also bounds the carry between blocks, to at most 4095 bytes.
    if (n.empty() || n.size() > kMaxNeedle) return std::nullopt;
    longest = std::max(longest, n.size());
  }
  std::vector<std::boyer_moore_horspool_searcher<std::string_view::const_iterator>> searchers;
  searchers.reserve(needles.size());
  for (std::string_view n : needles) searchers.emplace_back(n.begin(), n.end());

  // Each block is searched together with the last `longest - 1` bytes of the
  // one before, so a needle that straddles two blocks is seen too.
  const size_t keep = longest > 0 ? longest - 1 : 0;
  std::unique_ptr<char[]> buffer(new char[keep + kBlock]);
  size_t carried = 0;
  for (;;) {
    ssize_t n = read(file.fd(), buffer.get() + carried, kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    // Only newly read bytes are added, since the carried ones were offered before. With headSize
    // 10, reads of 6 and 8 bytes add 6 and 4.
    if (scan.head.size() < headSize) {
      scan.head.append(buffer.get() + carried, std::min(headSize - scan.head.size(), got));
    }
    const std::string_view window(buffer.get(), carried + got);
    for (size_t i = 0; i < needles.size(); ++i) {
      if (scan.found[i]) continue;
      scan.found[i] = std::search(window.begin(), window.end(), searchers[i]) != window.end();
    }
    // Short reads add up: with keep 4, a window of 3 bytes is carried whole. As carried never
    // exceeds keep, the next read fits the buffer.
    carried = std::min(keep, window.size());
    std::copy(window.end() - static_cast<std::ptrdiff_t>(carried), window.end(), buffer.get());
  }
  return scan;
}

}  // namespace ks
