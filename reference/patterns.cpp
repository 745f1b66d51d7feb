#include "reference/patterns.h"

#include <memory>
#include <string>
#include <string_view>

namespace ks {

const RE2* pathRE = nullptr;
const RE2* backtickSymbolRE = nullptr;
const RE2* callSymbolRE = nullptr;
const RE2* commandTrimRE1 = nullptr;
const RE2* commandTrimRE2 = nullptr;
const RE2* whitespaceRE = nullptr;
const RE2* nonAlnumRE = nullptr;
const RE2* noiseCommandRE = nullptr;
const RE2* noiseTagRE = nullptr;

namespace {

struct PatternSpec {
  const char* name;
  std::string_view text;
  const RE2** slot;
};

// The table in its compile order. RE2's default options give the dialect the
// tool relies on: UTF-8 code points, leftmost-first, "\s" = [\t\n\f\r ],
// ASCII "\b", "." without line feed, "^"/"$" only at the ends of the text.
const PatternSpec kPatterns[] = {
    {"pathRE", R"re((?:^|[`(\s])((?:[A-Za-z0-9_.-]+/)+[A-Za-z0-9_.-]+\.[A-Za-z0-9_-]+))re", &pathRE},
    {"backtickSymbolRE", R"re(`([A-Za-z_][A-Za-z0-9_]{2,})`)re", &backtickSymbolRE},
    {"callSymbolRE", R"re(\b([A-Za-z_][A-Za-z0-9_]{2,})\()re", &callSymbolRE},
    {"commandTrimRE1", R"re("\s*(2>&1|\|\||&&|\||;).*$)re", &commandTrimRE1},
    {"commandTrimRE2", R"re(\s+(2>&1|\|\||&&|\||;).*$)re", &commandTrimRE2},
    {"whitespaceRE", R"re(\s+)re", &whitespaceRE},
    {"nonAlnumRE", R"re([^a-z0-9]+)re", &nonAlnumRE},
    {"noiseCommandRE", R"re(^(bd|git|bash|cat|echo|for|if)\s)re", &noiseCommandRE},
    {"noiseTagRE", R"re(^<[^>]+>$)re", &noiseTagRE},
};

// Owns the compiled patterns for the life of the program.
std::unique_ptr<RE2> compiled[std::size(kPatterns)];
bool patternsReady = false;

}  // namespace

Status compilePatterns() {
  if (patternsReady) return {};
  RE2::Options options;  // the defaults define the dialect
  options.set_log_errors(false);  // a failure is returned, not printed
  for (size_t i = 0; i < std::size(kPatterns); ++i) {
    const PatternSpec& spec = kPatterns[i];
    auto re = std::make_unique<RE2>(spec.text, options);
    if (!re->ok()) {
      return fail(Error("compile pattern " + std::string(spec.name) + ": " + re->error()));
    }
    compiled[i] = std::move(re);
  }
  for (size_t i = 0; i < std::size(kPatterns); ++i) *kPatterns[i].slot = compiled[i].get();
  patternsReady = true;
  return {};
}

}  // namespace ks
