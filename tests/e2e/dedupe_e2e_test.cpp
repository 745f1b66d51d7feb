// End-to-end runs of duplicate removal and ordering: which entry survives a
// key or content collision, what the audit records name, and the final
// oldest-first order. No project root is given and no entry names an
// anchor, so every survivor comes out unanchored.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

struct DedupeCase {
  const char* name;
  std::optional<std::string> archive;  // none: no archive file
  std::string raw;
  std::string active;
  std::string audit;
};

// Shown in the test log by its name, not as a dump of its bytes.
void PrintTo(const DedupeCase& c, std::ostream* os) { *os << c.name; }

class Dedupe : public ::testing::TestWithParam<DedupeCase> {};

TEST_P(Dedupe, WritesExactFiles) {
  const DedupeCase& c = GetParam();
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), c.raw);
  std::vector<std::string> args{"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file",
                                dir.file("active.jsonl"), "-audit-file", dir.file("audit.jsonl")};
  if (c.archive) {
    writeFile(dir.file("archive.jsonl"), *c.archive);
    args.insert(args.end(), {"-archive-file", dir.file("archive.jsonl")});
  }
  ToolRun run = runTool({args, "", "/nonexistent"});
  expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"), c.active, c.audit);
}

const DedupeCase kDedupeCases[] = {
    // The newer entry wins although it was read later; keys compare without
    // regard to case and the record keeps both as written.
    {"NewestKeyWinsCaseInsensitive", std::nullopt,
     R"({"key":"build","content":"Build with make","ts":1}
{"key":"Build","content":"Build with cmake","ts":2}
)",
     R"({"content":"build with cmake","key":"Build",<U>,"ts":2}
)",
     R"({"action":"dedupe_key","kept_key":"Build","key":"build","reason":"duplicate_key","ts":<TS>}
)" + summaryLine(1, 0, 1, 0, 0, 0, 0)},

    // Equal time stamps: the entry read first wins, the archive's before the
    // raw file's and the earlier line within a file. Records follow the
    // newest-first visit.
    {"TieFirstReadWins", R"({"key":"k","content":"From archive","ts":3}
)",
     R"({"key":"K","content":"From raw","ts":3}
{"key":"m","content":"Earlier line","ts":4}
{"key":"m","content":"Later line","ts":4}
)",
     R"({"content":"from archive","key":"k",<U>,"ts":3}
{"content":"earlier line","key":"m",<U>,"ts":4}
)",
     R"({"action":"dedupe_key","kept_key":"m","key":"m","reason":"duplicate_key","ts":<TS>}
{"action":"dedupe_key","kept_key":"k","key":"K","reason":"duplicate_key","ts":<TS>}
)" + summaryLine(2, 0, 2, 0, 0, 0, 0)},

    // Numeric keys take their text form: 42 meets "42", 1000000 meets
    // "1E+06". Records carry the text; the active row keeps the number.
    {"NumericKeysAsText", std::nullopt,
     R"({"key":42,"content":"Answer one","ts":1}
{"key":"42","content":"Answer two","ts":2}
{"key":1000000,"content":"Million","ts":4}
{"key":"1E+06","content":"Mega","ts":3}
)",
     R"({"content":"answer two","key":"42",<U>,"ts":2}
{"content":"million","key":1000000,<U>,"ts":4}
)",
     R"({"action":"dedupe_key","kept_key":"1e+06","key":"1E+06","reason":"duplicate_key","ts":<TS>}
{"action":"dedupe_key","kept_key":"42","key":"42","reason":"duplicate_key","ts":<TS>}
)" + summaryLine(2, 0, 2, 0, 0, 0, 0)},

    // Content keys: the type lower-cased but not trimmed, then the canonical
    // content. «Note» meets «note»; no type meets no type; «note» and
    // «note » differ, and so do «note» and «fact».
    {"ContentDuplicatesByTypeAndCanonicalText", std::nullopt,
     R"({"key":"c1","type":"Note","content":"Use make, to build!","ts":1}
{"key":"c2","type":"note","content":"use make to build","ts":2}
{"key":"u1","content":"No type here.","ts":3}
{"key":"u2","content":"NO TYPE -- HERE","ts":4}
{"key":"t1","type":"note","content":"Spaced type","ts":5}
{"key":"t2","type":"note ","content":"Spaced type","ts":6}
{"key":"f1","type":"fact","content":"Use make to build","ts":7}
)",
     R"({"content":"use make to build","key":"c2",<U>,"ts":2,"type":"note"}
{"content":"no type -- here","key":"u2",<U>,"ts":4}
{"content":"spaced type","key":"t1",<U>,"ts":5,"type":"note"}
{"content":"spaced type","key":"t2",<U>,"ts":6,"type":"note "}
{"content":"use make to build","key":"f1",<U>,"ts":7,"type":"fact"}
)",
     R"({"action":"dedupe_content","kept_key":"u2","key":"u1","reason":"duplicate_content","ts":<TS>}
{"action":"dedupe_content","kept_key":"c2","key":"c1","reason":"duplicate_content","ts":<TS>}
)" + summaryLine(5, 2, 0, 0, 0, 0, 0)},

    // Contents with the same letters in another order are not duplicates
    // («ab cd», «cd ab», «abc d»); «AB, cd!» is one of «ab cd». Stored text
    // that a second normalization still changes is compared in its twice
    // normalized form: «deploy && x y» loses its tail and meets «Deploy!».
    {"SameLettersOtherOrderAndStoredTails", std::nullopt,
     R"({"key":"a1","content":"ab cd","ts":1}
{"key":"a2","content":"cd ab","ts":2}
{"key":"a3","content":"abc d","ts":3}
{"key":"a4","content":"AB, cd!","ts":4}
{"key":"d1","content":"deploy\n&& x\ny","ts":5}
{"key":"d2","content":"Deploy!","ts":6}
)",
     R"({"content":"cd ab","key":"a2",<U>,"ts":2}
{"content":"abc d","key":"a3",<U>,"ts":3}
{"content":"ab, cd!","key":"a4",<U>,"ts":4}
{"content":"deploy!","key":"d2",<U>,"ts":6}
)",
     R"({"action":"dedupe_content","kept_key":"d2","key":"d1","reason":"duplicate_content","ts":<TS>}
{"action":"dedupe_content","kept_key":"a4","key":"a1","reason":"duplicate_content","ts":<TS>}
)" + summaryLine(4, 2, 0, 0, 0, 0, 0)},

    // Every key record precedes every content record, even when the content
    // duplicate is the newer one. «P», dropped by key, takes no part in the
    // content pass, so «q» with the same content survives.
    {"KeyPassBeforeContentPass", std::nullopt,
     R"({"key":"x","content":"Same text","ts":9}
{"key":"y","content":"same text!","ts":8}
{"key":"p","content":"Alpha","ts":5}
{"key":"P","content":"Beta","ts":4}
{"key":"q","content":"beta","ts":3}
{"key":"X","content":"Other","ts":1}
)",
     R"({"content":"beta","key":"q",<U>,"ts":3}
{"content":"alpha","key":"p",<U>,"ts":5}
{"content":"same text","key":"x",<U>,"ts":9}
)",
     R"({"action":"dedupe_key","kept_key":"p","key":"P","reason":"duplicate_key","ts":<TS>}
{"action":"dedupe_key","kept_key":"x","key":"X","reason":"duplicate_key","ts":<TS>}
{"action":"dedupe_content","kept_key":"x","key":"y","reason":"duplicate_content","ts":<TS>}
)" + summaryLine(3, 1, 2, 0, 0, 0, 0)},

    // Oldest first; a "ts" that is a text or missing counts as 0, a
    // fractional one is cut toward zero, and ties keep reading order.
    {"OldestFirstNonNumericStampsAsZero", std::nullopt,
     R"({"key":"three","content":"Third","ts":3}
{"key":"text","content":"Text stamp","ts":"1700000000"}
{"key":"one","content":"First","ts":1}
{"key":"none","content":"No stamp"}
{"key":"neg","content":"Negative","ts":-1.5}
{"key":"two","content":"Second","ts":2.9}
)",
     R"({"content":"negative","key":"neg",<U>,"ts":-1.5}
{"content":"text stamp","key":"text",<U>,"ts":"1700000000"}
{"content":"no stamp","key":"none",<U>}
{"content":"first","key":"one",<U>,"ts":1}
{"content":"second","key":"two",<U>,"ts":2.9}
{"content":"third","key":"three",<U>,"ts":3}
)",
     summaryLine(6, 0, 0, 0, 0, 0, 0)},
};

INSTANTIATE_TEST_SUITE_P(Cases, Dedupe, ::testing::ValuesIn(kDedupeCases),
                         [](const ::testing::TestParamInfo<DedupeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ks::testing
