// Lines nested as deep as the decoder allows, through the real binary with a
// 256 KiB stack: decoding, the text form of "content", the encoding of
// passed-through members and the freeing of the decoded values must all walk
// the nesting without taking a call per level.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

constexpr rlim_t kStackBytes = 256 << 10;

// Runs the tool in `dir` on knowledge.jsonl with its stack limited to
// kStackBytes. Standard output and error go to files in `dir`.
ToolRun runWithSmallStack(const TempDir& dir) {
  Command c = commandFor({"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", dir.file("active.jsonl"),
                          "-audit-file", dir.file("audit.jsonl")});
  c.outFile = dir.file("stdout");
  c.errFile = dir.file("stderr");
  c.inChild.push_back(stackLimit(kStackBytes));
  std::remove(c.outFile.c_str());  // standard output is appended to the file
  const Ending e = runCommand(c);
  ToolRun result;
  result.status = e.code;
  if (e.signal != 0) result.err = "killed by signal " + std::to_string(e.signal) + "\n";
  result.out = readFile(c.outFile);
  result.err += readFile(c.errFile);
  return result;
}

// One nested value in three forms: as written in the line, as the tool
// encodes it (members sorted), and as its text form.
struct Nested {
  std::string json, encoded, text;
};

// `levels` lists and objects around the text "deep words", the outermost
// first; `isList(i)` picks the kind of level i. Each object has two members
// written out of order, the nested one second.
template <typename Pick>
Nested nest(int levels, Pick isList) {
  Nested n;
  for (int i = 0; i < levels; ++i) {
    n.json += isList(i) ? "[" : R"({"z":0,"a":)";
    n.encoded += isList(i) ? "[" : R"({"a":)";
    n.text += isList(i) ? "[" : "map[a:";
  }
  n.json += R"("deep words")";
  n.encoded += R"("deep words")";
  n.text += "deep words";
  for (int i = levels - 1; i >= 0; --i) {
    n.json += isList(i) ? ",0]" : "}";
    n.encoded += isList(i) ? ",0]" : R"(,"z":0})";
    n.text += isList(i) ? " 0]" : " z:0]";
  }
  return n;
}

// Reports the first difference instead of printing both files in full.
void expectSameBytes(const std::string& actual, const std::string& expected, const char* what) {
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  size_t from = at < 40 ? 0 : at - 40;
  ADD_FAILURE() << what << " differs at byte " << at << " (sizes " << actual.size() << " and " << expected.size()
                << ")\n  actual:   " << actual.substr(from, 80) << "\n  expected: " << expected.substr(from, 80);
}

TEST(DeepNesting, LimitDeepLinesRunOnASmallStack) {
  // 9999 levels under the top-level object reach the limit of 10000 open
  // containers; one level more is a line that fails to decode.
  constexpr int kLevels = 9999;
  const struct {
    const char* name;
    Nested value;
  } shapes[] = {
      {"lists", nest(kLevels, [](int) { return true; })},
      {"objects", nest(kLevels, [](int) { return false; })},
      {"mixed", nest(kLevels, [](int i) { return i % 3 == 1; })},
  };

  std::string store, active;
  int ts = 0;
  for (const auto& shape : shapes) {
    // The nested value as "content", which the row holds as its text form.
    ++ts;
    std::string key = std::string("content-") + shape.name;
    store += R"({"key":")" + key + R"(","content":)" + shape.value.json + R"(,"ts":)" + std::to_string(ts) + "}\n";
    active += R"({"content":")" + shape.value.text + R"(","key":")" + key + R"(",<U>,"ts":)" +
              std::to_string(ts) + "}\n";
    // The nested value in a member that the row passes through.
    ++ts;
    key = std::string("member-") + shape.name;
    store += R"({"ts":)" + std::to_string(ts) + R"(,"extra":)" + shape.value.json + R"(,"key":")" + key +
             R"(","content":"Plain note )" + std::to_string(ts) + "\"}\n";
    active += R"({"content":"plain note )" + std::to_string(ts) + R"(","extra":)" + shape.value.encoded +
              R"(,"key":")" + key + R"(",<U>,"ts":)" + std::to_string(ts) + "}\n";
  }
  store += R"({"key":"too-deep-content","content":)" + nest(kLevels + 1, [](int) { return true; }).json + "}\n";
  store += R"({"key":"too-deep-member","content":"Too deep","extra":)" +
           nest(kLevels + 1, [](int i) { return i % 2 == 0; }).json + "}\n";
  const std::string audit = R"({"action":"skip_invalid_json","line":7,"reason":"invalid_json","source":"raw","ts":<TS>})"
                            "\n"
                            R"({"action":"skip_invalid_json","line":8,"reason":"invalid_json","source":"raw","ts":<TS>})"
                            "\n" +
                            summaryLine(6, 0, 0, 0, 2, 0, 0);

  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), store);
  ToolRun run = runWithSmallStack(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  std::string writtenAudit = readFile(dir.file("audit.jsonl"));
  std::string runTs = runTimestamp(writtenAudit);
  ASSERT_FALSE(runTs.empty()) << writtenAudit;
  expectSameBytes(readFile(dir.file("active.jsonl")), expand(active, runTs), "active file");
  EXPECT_EQ(writtenAudit, expand(audit, runTs));
}

}  // namespace
}  // namespace ks::testing
