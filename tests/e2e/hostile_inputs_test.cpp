// Large and hostile stores through the real binary: nesting at and beyond the
// decoder's depth limit, the longest line the reader accepts, and a store of
// 100 000 distinct identifiers with no search program on PATH, whose peak
// memory must stay bounded by the input size. No test here asserts a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// Whether this test binary (and so the tool built with it) runs under
// AddressSanitizer, whose shadow memory and quarantine make peak memory
// meaningless as a measure of the tool.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

const std::vector<std::string> kOutputArgs{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl",
                                           "-audit-file", "audit.jsonl"};

// An entry whose "n" member holds `arrays` nested arrays; with the object
// itself that is arrays + 1 open values at the deepest point.
std::string nestedLine(const std::string& key, size_t arrays) {
  return R"({"key":")" + key + R"(","content":"Nested note","n":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}";
}

TEST(HostileInputs, NestingUpToTheLimitIsKeptAndOneLevelMoreIsInvalid) {
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), nestedLine("deep", 9999) + "\n" + nestedLine("deeper", 10000) + "\n");
  ToolRun run = runTool({kOutputArgs, dir.path(), "/nonexistent"});
  // The accepted entry comes back with its 9999 arrays intact.
  expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
                R"({"content":"nested note","key":"deep",<U>,"n":)" + std::string(9999, '[') +
                    std::string(9999, ']') + "}\n",
                R"({"action":"skip_invalid_json","line":2,"reason":"invalid_json","source":"raw","ts":<TS>})"
                "\n" +
                    summaryLine(1, 0, 0, 0, 1, 0, 0));
}

TEST(HostileInputs, LongestReadableLineIsAccepted) {
  // 1048575 bytes before the line feed: one byte short of the reader's limit.
  const std::string head = R"({"key":"long","content":")";
  const std::string tail = R"("})";
  const std::string content(1048575 - head.size() - tail.size(), 'x');
  const std::string line = head + content + tail;
  ASSERT_EQ(line.size(), 1048575u);
  TempDir dir;
  writeFile(dir.file("knowledge.jsonl"), line + "\n");
  ToolRun run = runTool({kOutputArgs, dir.path(), "/nonexistent"});
  expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
                R"({"content":")" + content + R"(","key":"long",<U>})" + "\n", summaryLine(1, 0, 0, 0, 0, 0, 0));
}

// Reports the first line where two large files differ instead of printing
// both in full.
void expectSameLines(const std::string& actual, const std::string& expected, const char* what) {
  if (actual == expected) return;
  size_t at = 0;
  size_t line = 1;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    if (actual[at] == '\n') ++line;
    ++at;
  }
  size_t from = actual.rfind('\n', at == 0 ? 0 : at - 1);
  from = from == std::string::npos ? 0 : from + 1;
  ADD_FAILURE() << what << " differs first on line " << line << " (sizes " << actual.size() << " and "
                << expected.size() << ")\n  actual:   " << actual.substr(from, actual.find('\n', from) - from)
                << "\n  expected: " << expected.substr(from, expected.find('\n', from) - from);
}

// The resident set size of this process now, from /proc/self/statm (0 when
// it cannot be read). A forked child starts with this much, and the kernel
// carries that start into the peak that wait4 reports for the exec'ed tool.
long currentRssBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

constexpr int kIdentifierEntries = 100000;

// Entry i of the identifier store: a distinct key, a distinct identifier
// between backticks, no file path, time stamps ascending.
struct IdentifierEntry {
  std::string key, sym, ts;
  explicit IdentifierEntry(int i) {
    char id[16];
    std::snprintf(id, sizeof id, "%06d", i);
    key = std::string("k") + id;
    sym = std::string("sym_") + id + "_ref";
    ts = std::to_string(1000 + i);
  }
  std::string anchors() const {
    return R"({"files":[],"symbols":[")" + sym + R"("],"existing_files":[],"missing_files":[]})";
  }
};

TEST(HostileInputs, HundredThousandIdentifiersWithoutSearchProgram) {
  TempDir dir;
  makeDirs(dir.file("project"));
  makeDirs(dir.file("empty-bin"));  // PATH: a directory without rg

  // The store is streamed to disk and the expected files are built only after
  // the run, so that this process is small when it forks the tool.
  size_t storeBytes = 0;
  {
    FILE* f = std::fopen(dir.file("knowledge.jsonl").c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < kIdentifierEntries; ++i) {
      IdentifierEntry e(i);
      std::string line = R"({"key":")" + e.key + R"(","type":"fact","content":"Use `)" + e.sym +
                         R"(` for lookups","ts":)" + e.ts + "}\n";
      storeBytes += std::fwrite(line.data(), 1, line.size(), f);
    }
    ASSERT_EQ(std::fclose(f), 0);
  }

  std::vector<std::string> args = kOutputArgs;
  args.insert(args.end(), {"-project-root", "project"});
  const long parentRss = currentRssBytes();
  ToolRun run = runTool({args, dir.path(), dir.file("empty-bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // Every entry names one identifier that cannot be searched: all of them
  // stay in the active file flagged for review, in time stamp order.
  std::string writtenAudit = readFile(dir.file("audit.jsonl"));
  const std::string ts = runTimestamp(writtenAudit);
  ASSERT_FALSE(ts.empty());
  std::string active;
  std::string audit;
  for (int i = 0; i < kIdentifierEntries; ++i) {
    IdentifierEntry e(i);
    active += R"({"content":"use `)" + e.sym + R"(` for lookups","key":")" + e.key + R"(","local_anchors":)" +
              e.anchors() +
              R"(,"local_confidence":"low","local_reasons":["missing_symbol_anchor"],"local_sanitized_ts":)" + ts +
              R"(,"local_status":"needs_review","ts":)" + e.ts + R"(,"type":"fact"})" + "\n";
    audit += R"({"action":"flag_needs_review","anchors":)" + e.anchors() + R"(,"confidence":"low","key":")" +
             e.key + R"(","reasons":["missing_symbol_anchor"],"status":"needs_review","ts":)" + ts + "}\n";
  }
  audit += expand(summaryLine(0, 0, 0, 0, 0, kIdentifierEntries, 0), ts);
  expectSameLines(readFile(dir.file("active.jsonl")), active, "active file");
  expectSameLines(writtenAudit, audit, "audit file");

  // Every entry is held until Classification is done and both files are
  // assembled in memory, so memory grows with the store; it must stay within
  // a generous multiple of the input size.
  const long limit = 20L * static_cast<long>(storeBytes);
  RecordProperty("input_bytes", std::to_string(storeBytes));
  RecordProperty("peak_rss_bytes", std::to_string(run.maxRssBytes));
  if (kUnderAddressSanitizer) return;
  EXPECT_GT(run.maxRssBytes, 0);
  EXPECT_LT(run.maxRssBytes, limit) << "peak RSS " << run.maxRssBytes << " bytes for a store of " << storeBytes
                                    << " bytes (this test process held " << parentRss << " bytes when it forked)";
}

// 20 000 contents that are the same eight words in different orders, and
// 20 newer ones that repeat one of them in capitals and with punctuation.
// All contents share their letters, so their content hashes all meet; the
// run must still finish (the dedupe pass then starts over with hashes of
// the whole canonical texts) and drop exactly the 20 repeated ones.
TEST(HostileInputs, ContentsWithTheSameLettersInOtherOrders) {
  TempDir dir;
  std::vector<std::string> words = {"amber", "birch", "cedar", "daisy", "ember", "fern", "grove", "heath"};
  auto joined = [](const std::vector<std::string>& w, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < w.size(); ++i) out += (i ? sep : "") + w[i];
    return out;
  };
  std::string store;
  std::string records;
  constexpr int kPermutations = 20000;
  for (int i = 0; i < kPermutations; ++i) {
    store += R"({"key":"p)" + std::to_string(i) + R"(","content":")" + joined(words, " ") + R"(","ts":)" +
             std::to_string(1000 + i) + "}\n";
    if (i % 1000 == 0) {
      std::vector<std::string> loud = words;
      for (std::string& w : loud) {
        for (char& c : w) c = static_cast<char>(c - 'a' + 'A');
      }
      store += R"({"key":"d)" + std::to_string(i) + R"(","content":")" + joined(loud, ", ") + R"(!","ts":)" +
               std::to_string(100000 + i) + "}\n";
      // Visited newest first: p19000, p18000, ... p0.
      records.insert(0, R"({"action":"dedupe_content","kept_key":"d)" + std::to_string(i) + R"(","key":"p)" +
                            std::to_string(i) + R"(","reason":"duplicate_content","ts":<TS>})" + "\n");
    }
    std::next_permutation(words.begin(), words.end());
  }
  writeFile(dir.file("knowledge.jsonl"), store);
  ToolRun run = runTool({kOutputArgs, dir.path(), "/nonexistent"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string audit = readFile(dir.file("audit.jsonl"));
  const std::string ts = runTimestamp(audit);
  EXPECT_EQ(audit, expand(records + summaryLine(kPermutations, 20, 0, 0, 0, 0, 0), ts));
  std::string active = readFile(dir.file("active.jsonl"));
  EXPECT_EQ(std::count(active.begin(), active.end(), '\n'), kPermutations);
}

}  // namespace
}  // namespace ks::testing
