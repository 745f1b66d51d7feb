#include "anchors/symbol_overlap.h"

#include <algorithm>
#include <utility>

namespace ks {

SymbolOverlap::SymbolOverlap(const std::vector<std::string_view>& symbols)
    : nodes_(1), rootChildren_(256, 0), contained_(symbols.size(), false) {
  for (uint32_t i = 0; i < symbols.size(); ++i) {
    uint32_t node = 0;
    for (char c : symbols[i]) {
      const auto byte = static_cast<unsigned char>(c);
      uint32_t next = child(node, byte);
      node = next != 0 ? next : addChild(node, byte);
    }
    nodes_[node].symbol = i + 1;
  }
  // Failure links breadth first: a node's link is found from its parent's.
  std::vector<uint32_t> queue;
  queue.reserve(nodes_.size());
  for (uint32_t c = nodes_[0].firstChild; c != 0; c = nodes_[c].nextSibling) queue.push_back(c);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t parent = queue[head];
    for (uint32_t c = nodes_[parent].firstChild; c != 0; c = nodes_[c].nextSibling) {
      const uint32_t f = step(nodes_[parent].fail, nodes_[c].byte);
      nodes_[c].fail = f;
      nodes_[c].endingLink = nodes_[f].symbol != 0 ? f : nodes_[f].endingLink;
      queue.push_back(c);
    }
  }
}

uint32_t SymbolOverlap::child(uint32_t node, unsigned char byte) const {
  if (node == 0) return rootChildren_[byte];
  for (uint32_t c = nodes_[node].firstChild; c != 0; c = nodes_[c].nextSibling) {
    if (nodes_[c].byte == byte) return c;
  }
  return 0;
}

uint32_t SymbolOverlap::addChild(uint32_t node, unsigned char byte) {
  const auto added = static_cast<uint32_t>(nodes_.size());
  Node n;
  n.byte = byte;
  n.depth = nodes_[node].depth + 1;
  n.nextSibling = nodes_[node].firstChild;
  nodes_.push_back(n);
  nodes_[node].firstChild = added;
  if (node == 0) rootChildren_[byte] = added;
  return added;
}

// The node for the longest suffix of (node's text + byte) that is a trie
// node; the root when there is none.
uint32_t SymbolOverlap::step(uint32_t node, unsigned char byte) const {
  for (;;) {
    if (uint32_t next = child(node, byte); next != 0) return next;
    if (node == 0) return 0;
    node = nodes_[node].fail;
  }
}

void SymbolOverlap::take(std::string_view printed) {
  uint32_t node = 0;
  for (char c : printed) {
    node = step(node, static_cast<unsigned char>(c));
    // Every symbol ending here lies inside the match. A contained symbol's
    // own endings were marked when it was, so the chain stops there.
    for (uint32_t e = nodes_[node].symbol != 0 ? node : nodes_[node].endingLink; e != 0; e = nodes_[e].endingLink) {
      const uint32_t symbol = nodes_[e].symbol - 1;
      if (contained_[symbol]) break;
      contained_[symbol] = true;
    }
  }
  // `node` and its failure chain are the endings of the match that begin
  // some symbol; the match itself (as deep as it is long) hides nothing. A
  // node marked before had its whole chain marked then.
  for (; node != 0 && !nodes_[node].beginsHidden; node = nodes_[node].fail) {
    if (nodes_[node].depth < printed.size()) nodes_[node].beginsHidden = true;
  }
}

std::vector<uint32_t> SymbolOverlap::maybeHidden() const {
  // Depth first over the whole trie, carrying whether a marked node lies
  // above: the symbols that end strictly below one are the candidates.
  std::vector<uint32_t> hidden;
  std::vector<std::pair<uint32_t, bool>> stack;
  for (uint32_t c = nodes_[0].firstChild; c != 0; c = nodes_[c].nextSibling) stack.emplace_back(c, false);
  while (!stack.empty()) {
    const auto [node, below] = stack.back();
    stack.pop_back();
    const Node& n = nodes_[node];
    if (below && n.symbol != 0 && !contained_[n.symbol - 1]) hidden.push_back(n.symbol - 1);
    for (uint32_t c = n.firstChild; c != 0; c = nodes_[c].nextSibling) stack.emplace_back(c, below || n.beginsHidden);
  }
  std::sort(hidden.begin(), hidden.end());
  return hidden;
}

}  // namespace ks
