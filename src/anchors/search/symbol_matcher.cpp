#include "anchors/search/symbol_matcher.h"

#include <algorithm>

namespace ks {

namespace {

// Nodes with a full row of steps: 4,096 rows; for identifiers (at most 64
// columns) 1 MiB.
constexpr uint32_t kDenseNodes = 4096;

}  // namespace

SymbolMatcher::SymbolMatcher(const std::vector<std::string_view>& symbols) : symbolCount_(symbols.size()) {
  for (std::string_view s : symbols) {
    for (char c : s) column_[static_cast<unsigned char>(c)] = 1;
  }
  for (int b = 0; b < 256; ++b) {
    if (column_[b] != 0) column_[b] = static_cast<uint16_t>(columns_++);
  }

  // The trie as first built: each node's children in a list (the root's
  // also by byte), numbered in the order they were made.
  std::vector<uint32_t> firstKid(1, 0), nextKid(1, 0), symbolAt(1, 0);
  std::vector<unsigned char> byteAt(1, 0);
  std::vector<uint32_t> rootKids(256, 0);
  for (uint32_t i = 0; i < symbols.size(); ++i) {
    uint32_t node = 0;
    for (char c : symbols[i]) {
      const auto byte = static_cast<unsigned char>(c);
      uint32_t next = 0;
      if (node == 0) {
        next = rootKids[byte];
      } else {
        for (uint32_t k = firstKid[node]; k != 0 && next == 0; k = nextKid[k]) {
          if (byteAt[k] == byte) next = k;
        }
      }
      if (next == 0) {
        next = static_cast<uint32_t>(firstKid.size());
        firstKid.push_back(0);
        nextKid.push_back(firstKid[node]);
        symbolAt.push_back(0);
        byteAt.push_back(byte);
        firstKid[node] = next;
        if (node == 0) rootKids[byte] = next;
      }
      node = next;
    }
    symbolAt[node] = i + 1;
  }

  // Renumbered breadth first: each node's children, sorted by byte, are
  // given consecutive numbers when the node is reached.
  std::vector<uint32_t> order(1, 0);  // new number -> node as first built
  order.reserve(firstKid.size());
  nodes_.resize(firstKid.size());
  for (size_t at = 0; at < order.size(); ++at) {
    const uint32_t old = order[at];
    Node& n = nodes_[at];
    n.symbol = symbolAt[old];
    n.firstChild = static_cast<uint32_t>(order.size());
    for (uint32_t k = firstKid[old]; k != 0; k = nextKid[k]) order.push_back(k);
    std::sort(order.begin() + n.firstChild, order.end(),
              [&](uint32_t x, uint32_t y) { return byteAt[x] < byteAt[y]; });
    n.children = static_cast<uint16_t>(order.size() - n.firstChild);
    for (uint32_t c = n.firstChild; c < order.size(); ++c) nodes_[c].byte = byteAt[order[c]];
  }

  // Failure links and dense rows, breadth first: both come from the
  // parent's failure link, which is shallower and so done already.
  denseNodes_ = std::min<uint32_t>(kDenseNodes, static_cast<uint32_t>(nodes_.size()));
  dense_.assign(static_cast<size_t>(denseNodes_) * columns_, 0);
  for (uint32_t parent = 0; parent < nodes_.size(); ++parent) {
    const Node& p = nodes_[parent];
    for (uint32_t c = p.firstChild; c < p.firstChild + p.children; ++c) {
      nodes_[c].fail = parent == 0 ? 0 : step(p.fail, nodes_[c].byte);
    }
    if (parent < denseNodes_) {
      uint32_t* row = &dense_[static_cast<size_t>(parent) * columns_];
      if (parent != 0) std::copy_n(&dense_[static_cast<size_t>(p.fail) * columns_], columns_, row);
      for (uint32_t c = p.firstChild; c < p.firstChild + p.children; ++c) row[column_[nodes_[c].byte]] = c;
    }
  }
  reached_.assign(nodes_.size(), 0);
}

// The node for the longest suffix of (node's text + byte) that is a trie
// node; the root when there is none.
uint32_t SymbolMatcher::step(uint32_t node, unsigned char byte) const {
  for (;;) {
    if (node < denseNodes_) return dense_[static_cast<size_t>(node) * columns_ + column_[byte]];
    const Node& n = nodes_[node];
    for (uint32_t c = n.firstChild; c < n.firstChild + n.children; ++c) {
      if (nodes_[c].byte == byte) return c;
    }
    node = n.fail;
  }
}

void SymbolMatcher::feed(std::string_view part) {
  uint32_t node = node_;
  for (char c : part) {
    node = step(node, static_cast<unsigned char>(c));
    reached_[node] = 1;
  }
  node_ = node;
}

std::vector<bool> SymbolMatcher::contained() const {
  // Every ending of a text reached also occurred: the marks flow down the
  // failure links, deepest nodes first (the numbering is breadth first), so
  // each is passed on once.
  std::vector<uint8_t> occurred = reached_;
  for (size_t node = nodes_.size(); node-- > 1;) {
    if (occurred[node]) occurred[nodes_[node].fail] = 1;
  }
  std::vector<bool> found(symbolCount_, false);
  for (size_t node = 1; node < nodes_.size(); ++node) {
    if (nodes_[node].symbol != 0 && occurred[node]) found[nodes_[node].symbol - 1] = true;
  }
  return found;
}

}  // namespace ks
