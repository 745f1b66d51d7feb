/*
 * Runs the file anchor and symbol finders over one text, hands both results to searchedSymbolsOf,
 * and compares what it selects with the expected list. A text without a file anchor yields its
 * first four symbols in order of appearance, and a text with one yields none.
 */
#include "anchors/search/searched_symbols.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "text/extract.h"

namespace ks {
namespace {

std::vector<std::string_view> searchedIn(std::string_view content, size_t fileLimit) {
  std::vector<std::string_view> files;
  std::vector<std::string_view> symbols;
  findFileAnchors(content, fileLimit, files);
  findSymbols(content, symbols);
  auto searched = searchedSymbolsOf(files, symbols);
  // Copied into a vector so that the result compares with the expected list by ==.
  return {searched.begin(), searched.end()};
}

TEST(SearchedSymbols, FirstFourIdentifiersOfAnEntryWithoutFileAnchors) {
  struct Case {
    std::string_view content;
    std::vector<std::string_view> searched;
  };
  const Case cases[] = {
      {"call `alpha_one` then `beta_two`", {"alpha_one", "beta_two"}},
      {"`aaa` `bbb` `ccc` `ddd` `eee` `fff`", {"aaa", "bbb", "ccc", "ddd"}},
      {"edit src/app.py and call `alpha_one`", {}},
      {"no anchors at all", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // Whether an entry has a file anchor does not depend on how many are listed.
    for (size_t fileLimit : {size_t{1}, size_t{8}}) EXPECT_EQ(searchedIn(c.content, fileLimit), c.searched);
  }
}

}  // namespace
}  // namespace ks
