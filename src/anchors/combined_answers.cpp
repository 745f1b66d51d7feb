#include "anchors/combined_answers.h"

#include <algorithm>
#include <string>

namespace ks {

namespace {

// What rg prints after the matches of a file in which it then met a NUL
// byte. The matches before it stand: a search of one identifier reads the
// file through the same buffers, so it finds them too (DESIGN.md).
bool isBinaryWarning(std::string_view line) {
  constexpr std::string_view kHead = "WARNING: stopped searching binary file after match (found \"\\0\" byte around offset ";
  if (!line.starts_with(kHead) || !line.ends_with(')')) return false;
  std::string_view offset = line.substr(kHead.size(), line.size() - kHead.size() - 1);
  return !offset.empty() && std::all_of(offset.begin(), offset.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

CombinedAnswers::CombinedAnswers(std::vector<std::string_view> symbols)
    : symbols_(std::move(symbols)), answers_(symbols_.size(), Answer::open) {
  next_.resize(symbols_.size());
  for (uint32_t i = 0; i < next_.size(); ++i) next_[i] = i;
}

const std::vector<std::string_view>& CombinedAnswers::startPass() {
  pass_.clear();
  texts_.clear();
  index_.clear();
  overlap_.reset();
  printedAny_ = false;
  if (stopped_ || next_.size() < kMinPass) return texts_;
  pass_.swap(next_);
  next_.clear();
  // Longest first, so that of the identifiers beginning at one place the
  // longest is printed; ties in first-use order, for a stable pattern list.
  std::stable_sort(pass_.begin(), pass_.end(),
                   [&](uint32_t a, uint32_t b) { return symbols_[a].size() > symbols_[b].size(); });
  texts_.reserve(pass_.size());
  index_.reserve(pass_.size());
  for (uint32_t i = 0; i < pass_.size(); ++i) {
    texts_.push_back(symbols_[pass_[i]]);
    index_.emplace(texts_.back(), i);
  }
  overlap_ = std::make_unique<SymbolOverlap>(texts_);
  taken_.assign(pass_.size(), false);
  return texts_;
}

std::string CombinedAnswers::patternLines() const {
  std::string lines;
  size_t size = 0;
  for (std::string_view t : texts_) size += t.size() + 1;
  lines.reserve(size);
  for (std::string_view t : texts_) {
    lines.append(t);
    lines.push_back('\n');
  }
  return lines;
}

size_t CombinedAnswers::longestInPass() const { return texts_.empty() ? 0 : texts_.front().size(); }

std::string_view CombinedAnswers::firstOfPass() const {
  if (pass_.empty()) return {};
  return symbols_[*std::min_element(pass_.begin(), pass_.end())];
}

bool CombinedAnswers::takeLine(std::string_view line) {
  if (auto hit = index_.find(line); hit != index_.end()) {
    printedAny_ = true;
    if (!taken_[hit->second]) {
      taken_[hit->second] = true;
      overlap_->take(line);
    }
    return true;
  }
  return isBinaryWarning(line);
}

void CombinedAnswers::finishPass() {
  std::vector<bool> hidden(pass_.size(), false);
  if (printedAny_) {
    for (uint32_t place : overlap_->maybeHidden()) hidden[place] = true;
  }
  for (uint32_t place = 0; place < pass_.size(); ++place) {
    const uint32_t s = pass_[place];
    if (overlap_->contained(place)) {
      answers_[s] = Answer::found;
    } else if (hidden[place]) {
      next_.push_back(s);
    } else {
      answers_[s] = Answer::missing;
    }
  }
  // The next pass gives them in first-use order before sorting by length.
  std::sort(next_.begin(), next_.end());
}

void CombinedAnswers::passMissing() {
  for (uint32_t s : pass_) answers_[s] = Answer::missing;
  stop();
}

}  // namespace ks
