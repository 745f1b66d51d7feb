#include "anchors/search/combined_answers.h"

#include <algorithm>
#include <cstring>

#include "anchors/search/rg_command.h"

namespace ks {

namespace {

// The line rg prints besides the runs, with room for its offset.
constexpr size_t kLongestWarning = 160;

// The most bytes the pattern counts out for a run. rg builds a repeat into
// its automaton one copy at a time; past a few hundred the building, not
// the search, takes the time (60,000 took over a minute and 1 GB).
constexpr size_t kLongestRepeat = 64;

// What rg prints after the matches of a file in which it then met a NUL
// byte. The matches before it stand: a search of one identifier reads the
// file through the same buffers, so it finds them too (DESIGN.md).
bool isBinaryWarning(std::string_view line) {
  if (!line.starts_with(kBinaryWarning)) return false;
  line.remove_prefix(kBinaryWarning.size());
  if (!line.starts_with(kBinaryWarningOffset) || !line.ends_with(')')) return false;
  std::string_view offset = line.substr(kBinaryWarningOffset.size(), line.size() - kBinaryWarningOffset.size() - 1);
  return !offset.empty() && std::all_of(offset.begin(), offset.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifierByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

CombinedAnswers::CombinedAnswers(std::vector<std::string_view> symbols)
    : symbols_(std::move(symbols)), answers_(symbols_.size(), Answer::open) {
  searchable_ = !symbols_.empty();
  shortest_ = SIZE_MAX;
  for (std::string_view s : symbols_) {
    if (s.empty()) searchable_ = false;
    shortest_ = std::min(shortest_, s.size());
    for (char c : s) {
      const auto byte = static_cast<unsigned char>(c);
      if (!identifierByte(byte)) searchable_ = false;
      inRun_[byte] = true;
    }
  }
  repeat_ = std::min(shortest_, kLongestRepeat);
}

std::string CombinedAnswers::pattern() const {
  // The bytes in increasing order, three or more in a row written as a range.
  std::string p = "[";
  for (int c = 0; c < 256;) {
    if (!inRun_[c]) {
      ++c;
      continue;
    }
    int last = c;
    while (last + 1 < 256 && inRun_[last + 1]) ++last;
    if (last - c >= 2) {
      p += static_cast<char>(c);
      p += '-';
      p += static_cast<char>(last);
    } else {
      for (int b = c; b <= last; ++b) p += static_cast<char>(b);
    }
    c = last + 1;
  }
  p += "]{" + std::to_string(repeat_) + ",}";
  return p;
}

void CombinedAnswers::build() {
  if (!matcher_) matcher_.emplace(symbols_);
}

bool CombinedAnswers::take(std::string_view block) {
  if (refused_) return false;
  build();
  const char* p = block.data();
  const char* end = p + block.size();
  while (p < end) {
    if (inOtherLine_) {
      const char* feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      const char* stop = feed ? feed : end;
      if (otherLine_.size() + static_cast<size_t>(stop - p) > kLongestWarning) return refuse();
      otherLine_.append(p, stop);
      if (!feed) break;
      if (!isBinaryWarning(otherLine_)) return refuse();
      otherLine_.clear();
      inOtherLine_ = false;
      p = feed + 1;
      continue;
    }
    const char* start = p;
    while (p < end && inRun_[static_cast<unsigned char>(*p)]) ++p;
    if (p != start) {
      // A run, or its part in this block: however long, nothing of it is kept.
      matcher_->feed(std::string_view(start, static_cast<size_t>(p - start)));
      runLength_ += static_cast<size_t>(p - start);
    }
    if (p == end) break;
    if (*p == '\n') {
      if (!endRun()) return false;
      ++p;
      continue;
    }
    // A byte no run holds: only a line that begins with it can be the
    // warning; anywhere else it is not what rg prints for this pattern.
    if (runLength_ != 0) return refuse();
    inOtherLine_ = true;
  }
  return true;
}

bool CombinedAnswers::endRun() {
  // rg prints no empty line and no run shorter than the pattern asks for.
  // A shorter run than the shortest identifier went through the automaton
  // for nothing: none fits in it.
  if (runLength_ < repeat_) return refuse();
  printedAny_ = true;
  matcher_->endText();
  runLength_ = 0;
  return true;
}

bool CombinedAnswers::finish() {
  if (refused_) return false;
  if (inOtherLine_) {
    inOtherLine_ = false;
    if (!isBinaryWarning(otherLine_)) return refuse();
  } else if (runLength_ != 0) {
    return endRun();
  }
  return true;
}

void CombinedAnswers::decide() {
  build();
  const std::vector<bool> found = matcher_->contained();
  for (size_t i = 0; i < symbols_.size(); ++i) answers_[i] = found[i] ? Answer::found : Answer::missing;
}

void CombinedAnswers::allMissing() { std::fill(answers_.begin(), answers_.end(), Answer::missing); }

void CombinedAnswers::decidePrinted() { decide(); }

}  // namespace ks
