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
  struct Node {
    uint32_t firstChild = 0;   // 0: none (the root, node 0, is nobody's child)
    uint32_t nextSibling = 0;  // 0: none
    uint32_t fail = 0;         // the longest proper suffix that is also a node
    uint32_t symbol = 0;       // 1 + index of the identifier ending here; 0: none
    unsigned char byte = 0;
  };
  uint32_t child(uint32_t node, unsigned char byte) const;
  uint32_t addChild(uint32_t node, unsigned char byte);
  uint32_t step(uint32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;
  std::vector<uint32_t> rootChildren_;  // by byte, for the busiest node
  std::vector<uint32_t> order_;         // every node but the root, breadth first
  std::vector<uint8_t> reached_;        // by node: some text had it as its longest matching ending
  size_t symbolCount_ = 0;
  uint32_t node_ = 0;  // where the current text stands
};

}  // namespace ks
