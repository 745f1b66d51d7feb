// How identifiers searched together can overlap in the text rg prints.
//
// A search for several fixed strings at once reports leftmost-first,
// non-overlapping matches. Given longest first, the identifier printed at a
// place is the longest one that begins there. Another identifier that occurs
// at that place is then either inside the printed match (and so found
// there too), or begins inside it and runs on past its end: the printed
// match ends with a beginning of that identifier. Only such an identifier
// can have been passed over.
//
// Example: with "xfooba" and "foobar" searched, the text "xfoobar" prints
// "xfooba"; "fooba" ends it and begins "foobar", so "foobar" may be hidden.
// "oob" lies inside "xfooba" and is found.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ks {

class SymbolOverlap {
 public:
  // `symbols`: distinct, none empty; the views must outlive the object.
  explicit SymbolOverlap(const std::vector<std::string_view>& symbols);

  // Takes one printed match (one of the symbols): every symbol inside it,
  // itself included, counts as contained; the beginnings of symbols that
  // end it are remembered. Time: linear in its length, plus the symbols
  // reported.
  void take(std::string_view printed);
  bool contained(uint32_t symbol) const { return contained_[symbol]; }
  // The symbols not contained in anything taken that begin with a non-empty
  // ending of something taken, shorter than it: the ones a leftmost-first
  // search may have passed over. In increasing order.
  std::vector<uint32_t> maybeHidden() const;

 private:
  // A trie of the symbols with the failure links of a multi-string matcher
  // (each node's longest proper suffix that is also a trie node) and, per
  // node, the nearest node on that chain where a symbol ends.
  struct Node {
    uint32_t firstChild = 0;   // 0: none (the root, node 0, is nobody's child)
    uint32_t nextSibling = 0;  // 0: none
    uint32_t fail = 0;
    uint32_t endingLink = 0;  // 0: none
    uint32_t depth = 0;
    uint32_t symbol = 0;  // 1 + index of the symbol ending here; 0: none
    unsigned char byte = 0;
    bool beginsHidden = false;  // symbols below run on past the end of a match taken
  };
  uint32_t child(uint32_t node, unsigned char byte) const;
  uint32_t addChild(uint32_t node, unsigned char byte);
  uint32_t step(uint32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;
  std::vector<uint32_t> rootChildren_;  // by byte, for the busiest node
  std::vector<bool> contained_;
};

}  // namespace ks
