// Which of many identifiers occur in a stream of texts: a multi-string
// matcher (a trie of the identifiers with failure links) that walks each
// byte once and remembers where it has been.
//
//   SymbolMatcher m({"load_index", "index", "rows"});
//   m.scan("preload_index_x");  // "load_index" and "index" occur
//   m.contained();              // {true, true, false}
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ks {

class SymbolMatcher {
 public:
  // `symbols`: distinct and none empty. The matcher keeps no view of them.
  explicit SymbolMatcher(const std::vector<std::string_view>& symbols);

  // One whole text: no identifier runs into it from an earlier one or out
  // of it into a later one.
  void scan(std::string_view text) {
    feed(text);
    endText();
  }
  // A text given in parts: `feed` continues the current text, `endText` ends it.
  void feed(std::string_view part);
  void endText() { node_ = 0; }

  // For each identifier, in the constructor's order: whether it occurred in
  // any text given so far. Time: linear in the size of the trie.
  std::vector<bool> contained() const;

 private:
  // Nodes are numbered breadth first, the root 0, so that a node's children
  // lie side by side, in increasing byte order, and the shallow nodes, where
  // a text spends most of its steps, come first.
  struct Node {
    uint32_t firstChild = 0;  // its children: [firstChild, firstChild + children)
    uint32_t fail = 0;        // the longest proper suffix that is also a node
    uint32_t symbol = 0;      // 1 + index of the identifier ending here; 0: none
    uint16_t children = 0;
    unsigned char byte = 0;   // the byte that leads here from the parent
  };
  uint32_t step(uint32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;
  // For the first nodes (up to 4,096): the whole step from each, by column,
  // failure links already followed.
  uint32_t denseNodes_ = 0;
  std::vector<uint32_t> dense_;
  uint16_t column_[256] = {};  // by byte: its column in dense_, 0 for bytes no identifier has
  uint32_t columns_ = 1;
  std::vector<uint8_t> reached_;  // by node: some text had it as its longest ending that is a node
  size_t symbolCount_ = 0;
  uint32_t node_ = 0;  // where the current text stands
};

}  // namespace ks
