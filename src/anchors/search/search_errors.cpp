#include "anchors/search/search_errors.h"

#include <algorithm>
#include <cerrno>

namespace ks {

namespace {

// " (os error 36)" with room to spare; the path before it is not kept.
constexpr size_t kTailBytes = 32;

// The system errors that come only from opening a path or listing a folder:
// no read of a file that is already open fails with them.
bool openingError(int number) { return number == EACCES || number == ENAMETOOLONG; }

// The error number at the end of `line`, "... (os error N)"; -1 for none.
int errorNumber(std::string_view line) {
  constexpr std::string_view kHead = " (os error ";
  if (!line.ends_with(')')) return -1;
  const size_t at = line.rfind(kHead);
  if (at == std::string_view::npos) return -1;
  const std::string_view digits = line.substr(at + kHead.size(), line.size() - 1 - at - kHead.size());
  if (digits.empty() || digits.size() > 6) return -1;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

void SearchErrors::take(std::string_view block) {
  if (!block.empty()) reported_ = true;
  while (!block.empty()) {
    const size_t feed = block.find('\n');
    const std::string_view part = block.substr(0, feed);
    tail_.append(part.substr(part.size() - std::min(part.size(), kTailBytes)));
    if (tail_.size() > kTailBytes) tail_.erase(0, tail_.size() - kTailBytes);
    if (feed == std::string_view::npos) break;
    endLine();
    block.remove_prefix(feed + 1);
  }
}

void SearchErrors::finish() {
  if (!tail_.empty()) endLine();
}

void SearchErrors::endLine() {
  if (openingError(errorNumber(tail_))) lasting_ = true;
  tail_.clear();
}

}  // namespace ks
