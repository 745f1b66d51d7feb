#include "platform/memory/text_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ks {
namespace {

TEST(TextArena, ViewsStayValidAcrossBlocksAndLargeTexts) {
  TextArena arena;
  // An entry whose four texts are all empty asks for nothing first.
  (void)arena.allocate(0);
  std::vector<std::pair<std::string, std::string_view>> kept;
  for (int i = 0; i < 20000; ++i) {
    std::string text(static_cast<size_t>(i % 700), static_cast<char>('a' + i % 26));
    if (i % 5000 == 0) text.assign(size_t{3} << 20, 'L');  // larger than a quarter block
    kept.emplace_back(text, arena.store(text));
  }
  (void)arena.allocate(0);
  for (const auto& [text, view] : kept) ASSERT_EQ(view, text);
}

}  // namespace
}  // namespace ks
