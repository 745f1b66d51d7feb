#include "platform/read/file_probe.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/os/descriptor.h"

namespace ks {

namespace {

constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kMaxNeedle = 4096;

}  // namespace

bool isDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<FileScan> scanFile(const std::string& path, std::span<const Needle> needles, size_t headSize) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

  FileScan scan;
  scan.found.assign(needles.size(), false);
  size_t longest = 0;
  for (const Needle& n : needles) {
    if (n.text.empty() || n.text.size() > kMaxNeedle) return std::nullopt;
    longest = std::max(longest, n.text.size());
  }
  // Whether the occurrence of needle `i` at `at` in `window` counts. One
  // whose byte before or after lies outside the window is judged in the
  // window before or after, which holds it whole with both neighbours.
  auto counts = [&](size_t i, std::string_view window, size_t at) {
    const std::string_view fence = needles[i].notBeside;
    if (fence.empty()) return true;
    const size_t end = at + needles[i].text.size();
    if (at == 0 || end >= window.size()) return false;
    return fence.find(window[at - 1]) == std::string_view::npos && fence.find(window[end]) == std::string_view::npos;
  };

  // Each block is searched together with the last `longest + 1` bytes of the
  // one before, so a needle that straddles two blocks is seen too, with the
  // bytes on either side of it.
  const size_t keep = longest + 1;
  std::unique_ptr<char[]> buffer(new char[keep + kBlock]);
  size_t carried = 0;
  for (;;) {
    ssize_t n = read(file.get(), buffer.get() + carried, kBlock);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    if (scan.head.size() < headSize) {
      scan.head.append(buffer.get() + carried, std::min(headSize - scan.head.size(), got));
    }
    const std::string_view window(buffer.get(), carried + got);
    for (size_t i = 0; i < needles.size(); ++i) {
      const std::string_view text = needles[i].text;
      // memmem: several times faster here than a Boyer-Moore-Horspool search
      // for short needles.
      for (size_t at = 0; !scan.found[i] && at < window.size();) {
        const void* hit = memmem(window.data() + at, window.size() - at, text.data(), text.size());
        if (!hit) break;
        at = static_cast<size_t>(static_cast<const char*>(hit) - window.data());
        scan.found[i] = counts(i, window, at);
        ++at;
      }
    }
    carried = std::min(keep, window.size());
    std::copy(window.end() - static_cast<std::ptrdiff_t>(carried), window.end(), buffer.get());
  }
  return scan;
}

std::optional<FileScan> scanFile(const std::string& path, std::span<const std::string_view> needles, size_t headSize) {
  std::vector<Needle> plain;
  plain.reserve(needles.size());
  for (std::string_view n : needles) plain.push_back({n});
  return scanFile(path, plain, headSize);
}

}  // namespace ks
