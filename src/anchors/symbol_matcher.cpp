#include "anchors/symbol_matcher.h"

namespace ks {

SymbolMatcher::SymbolMatcher(const std::vector<std::string_view>& symbols)
    : nodes_(1), rootChildren_(256, 0), symbolCount_(symbols.size()) {
  for (uint32_t i = 0; i < symbols.size(); ++i) {
    uint32_t node = 0;
    for (char c : symbols[i]) {
      const auto byte = static_cast<unsigned char>(c);
      const uint32_t next = child(node, byte);
      node = next != 0 ? next : addChild(node, byte);
    }
    nodes_[node].symbol = i + 1;
  }
  // Failure links breadth first: a node's link is found from its parent's.
  order_.reserve(nodes_.size() - 1);
  for (uint32_t c = nodes_[0].firstChild; c != 0; c = nodes_[c].nextSibling) order_.push_back(c);
  for (size_t head = 0; head < order_.size(); ++head) {
    const uint32_t parent = order_[head];
    for (uint32_t c = nodes_[parent].firstChild; c != 0; c = nodes_[c].nextSibling) {
      nodes_[c].fail = step(nodes_[parent].fail, nodes_[c].byte);
      order_.push_back(c);
    }
  }
  reached_.assign(nodes_.size(), 0);
}

uint32_t SymbolMatcher::child(uint32_t node, unsigned char byte) const {
  if (node == 0) return rootChildren_[byte];
  for (uint32_t c = nodes_[node].firstChild; c != 0; c = nodes_[c].nextSibling) {
    if (nodes_[c].byte == byte) return c;
  }
  return 0;
}

uint32_t SymbolMatcher::addChild(uint32_t node, unsigned char byte) {
  const auto added = static_cast<uint32_t>(nodes_.size());
  Node n;
  n.byte = byte;
  n.nextSibling = nodes_[node].firstChild;
  nodes_.push_back(n);
  nodes_[node].firstChild = added;
  if (node == 0) rootChildren_[byte] = added;
  return added;
}

// The node for the longest suffix of (node's text + byte) that is a trie
// node; the root when there is none.
uint32_t SymbolMatcher::step(uint32_t node, unsigned char byte) const {
  for (;;) {
    if (const uint32_t next = child(node, byte); next != 0) return next;
    if (node == 0) return 0;
    node = nodes_[node].fail;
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
  // failure links, deepest nodes first, so each is passed on once.
  std::vector<uint8_t> occurred = reached_;
  for (size_t i = order_.size(); i-- > 0;) {
    const uint32_t node = order_[i];
    if (occurred[node]) occurred[nodes_[node].fail] = 1;
  }
  std::vector<bool> found(symbolCount_, false);
  for (uint32_t node : order_) {
    if (nodes_[node].symbol != 0 && occurred[node]) found[nodes_[node].symbol - 1] = true;
  }
  return found;
}

}  // namespace ks
