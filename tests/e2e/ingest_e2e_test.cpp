// End-to-end runs of reading the knowledge files: both sources, line forms,
// the line length limit, missing files and shared paths. No project root is
// given, so every entry here names no anchor and comes out unanchored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

struct IngestCase {
  const char* name;
  std::optional<std::string> archive;  // none: no -archive-file option
  std::optional<std::string> raw;      // none: the knowledge file does not exist
  bool archiveIsRaw;                   // the knowledge file's path is given as the archive file too
  std::string active;
  std::string audit;
};

// Shown in the test log by its name, not as a dump of its bytes.
void PrintTo(const IngestCase& c, std::ostream* os) { *os << c.name; }

class Ingest : public ::testing::TestWithParam<IngestCase> {};

TEST_P(Ingest, WritesExactFiles) {
  const IngestCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> args{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl",
                                "-audit-file", "audit.jsonl"};
  if (c.raw) writeFile(dir.file("knowledge.jsonl"), *c.raw);
  if (c.archive) {
    writeFile(dir.file("archive.jsonl"), *c.archive);
    args.insert(args.end(), {"-archive-file", "archive.jsonl"});
  }
  if (c.archiveIsRaw) args.insert(args.end(), {"-archive-file", "knowledge.jsonl"});
  ToolRun run = runTool({args, dir.path(), "/nonexistent"});
  expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"), c.active, c.audit);
}

const IngestCase kIngestCases[] = {
    {"ArchiveBeforeRawLineNumbersRestart",
     R"({"key":"a1","content":"Archive note one","ts":10}
not json
{"key":"a-noise","content":"echo hello"}
)",
     R"([1,2]
{"key":"r1","content":"Raw note one","ts":5}
{"key":"r-noise","content":"## Heading"}
)",
     false,
     R"({"content":"raw note one","key":"r1",<U>,"ts":5}
{"content":"archive note one","key":"a1",<U>,"ts":10}
)",
     R"({"action":"skip_invalid_json","line":2,"reason":"invalid_json","source":"archive","ts":<TS>}
{"action":"filter_noise","key":"a-noise","reason":"command_like_content","source":"archive","ts":<TS>}
{"action":"skip_invalid_json","line":1,"reason":"invalid_json","source":"raw","ts":<TS>}
{"action":"filter_noise","key":"r-noise","reason":"command_like_content","source":"raw","ts":<TS>}
)" + summaryLine(2, 0, 0, 2, 2, 0, 0)},

    // Line 1 empty, line 2 a blank CRLF line, 3 null, 4 an empty object,
    // 5 spaces only, 6 an entry ending in CRLF, 7-9 entries without key or
    // content text, 10 invalid with CRLF, 11 the last line without LF.
    {"LineFormsAndSilentSkips", std::nullopt,
     "\n"
     "\r\n"
     "null\n"
     "{}\n"
     "   \n"
     R"({"key":"crlf","content":"Line  with\tCRLF","ts":2})" "\r\n"
     R"({"key":"","content":"empty key"})" "\n"
     R"({"key":"nocontent"})" "\n"
     R"({"key":"blank","content":" \t "})" "\n"
     "{oops\r\n"
     R"({"key":"last","content":"No final newline","ts":3})",
     false,
     R"({"content":"line with crlf","key":"crlf",<U>,"ts":2}
{"content":"no final newline","key":"last",<U>,"ts":3}
)",
     R"({"action":"skip_invalid_json","line":5,"reason":"invalid_json","source":"raw","ts":<TS>}
{"action":"skip_invalid_json","line":10,"reason":"invalid_json","source":"raw","ts":<TS>}
)" + summaryLine(2, 0, 0, 0, 2, 0, 0)},

    // A last line holding a lone carriage return is an empty line, not a
    // line of white space.
    {"LastLineLoneCarriageReturn", std::nullopt, "{\"key\":\"k\",\"content\":\"Only entry\"}\n\r", false,
     R"({"content":"only entry","key":"k",<U>}
)",
     summaryLine(1, 0, 0, 0, 0, 0, 0)},

    // Content is stored normalized; members the tool does not read pass
    // through; "local_" members read back from an earlier run are replaced,
    // other members whose names begin with "local_" are kept.
    {"ContentNormalizedAndLocalMembersReplaced", std::nullopt,
     R"({"type":"fact","key":42,"content":"Run   the   Tests 2>&1 | tail -20","tags":["ci",null],)"
     R"("local_status":"stale_candidate","local_reasons":["old"],"local_confidence":"low","local_sanitized_ts":1,)"
     R"("local_anchors":null,"local_note":"kept","ts":1.5})" "\n",
     false,
     R"({"content":"run the tests","key":42,)"
     R"("local_anchors":{"files":[],"symbols":[],"existing_files":[],"missing_files":[]},"local_confidence":"medium",)"
     R"("local_note":"kept","local_reasons":["unanchored_memory"],"local_sanitized_ts":<TS>,"local_status":"active",)"
     R"("tags":["ci",null],"ts":1.5,"type":"fact"})" "\n",
     summaryLine(1, 0, 0, 0, 0, 0, 0)},

    // The knowledge file is missing: the archive is read alone.
    {"ArchiveOnly", R"({"key":"old","content":"Kept from the archive","ts":1}
)",
     std::nullopt, false,
     R"({"content":"kept from the archive","key":"old",<U>,"ts":1}
)",
     summaryLine(1, 0, 0, 0, 0, 0, 0)},

    {"NoFileAtAll", std::nullopt, std::nullopt, false, "", summaryLine(0, 0, 0, 0, 0, 0, 0)},

    // One file as both sources: every line is read twice, so the invalid
    // line is audited under both names and each entry's second copy is a
    // duplicate of its first (newest first in the key pass).
    {"SameFileAsArchiveAndRaw", std::nullopt,
     R"({"key":"e1","content":"First entry","ts":1}
bad line
{"key":"e2","content":"Second entry","ts":2}
)",
     true,
     R"({"content":"first entry","key":"e1",<U>,"ts":1}
{"content":"second entry","key":"e2",<U>,"ts":2}
)",
     R"({"action":"skip_invalid_json","line":2,"reason":"invalid_json","source":"archive","ts":<TS>}
{"action":"skip_invalid_json","line":2,"reason":"invalid_json","source":"raw","ts":<TS>}
{"action":"dedupe_key","kept_key":"e2","key":"e2","reason":"duplicate_key","ts":<TS>}
{"action":"dedupe_key","kept_key":"e1","key":"e1","reason":"duplicate_key","ts":<TS>}
)" + summaryLine(2, 0, 2, 0, 2, 0, 0)},
};

INSTANTIATE_TEST_SUITE_P(Cases, Ingest, ::testing::ValuesIn(kIngestCases),
                         [](const ::testing::TestParamInfo<IngestCase>& info) { return info.param.name; });

// A knowledge or archive path that names a directory, or nothing, is passed
// over: the run succeeds with an empty active file and the summary alone.
TEST(IngestMissing, DirectoriesAndMissingFilesAreNoSources) {
  struct Row {
    const char* name;
    const char* raw;
    const char* archive;  // nullptr: no -archive-file option
  };
  const Row rows[] = {
      {"raw missing", "missing.jsonl", nullptr},
      {"raw is a directory", "store", nullptr},
      {"archive a directory, raw missing", "missing.jsonl", "store"},
      {"archive missing, raw a directory", "store", "missing.jsonl"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    makeDirs(dir.file("store"));
    std::vector<std::string> args{"-knowledge-file", r.raw, "-active-file", "active.jsonl", "-audit-file",
                                  "audit.jsonl"};
    if (r.archive) args.insert(args.end(), {"-archive-file", r.archive});
    ToolRun run = runTool({args, dir.path(), "/nonexistent"});
    expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"), "", summaryLine(0, 0, 0, 0, 0, 0, 0));
  }
}

// The line limit counts the bytes before the line feed, a carriage return
// included: 1048575 bytes are read, 1048576 end the run before anything is
// written.
TEST(IngestLineLimit, LongestLineIsReadOneMoreByteFails) {
  struct Row {
    size_t jsonBytes;        // length of the entry's JSON text
    const char* terminator;  // what follows it
    bool read;
  };
  const Row rows[] = {
      {1048575, "\n", true},   {1048574, "\r\n", true}, {1048575, "", true},
      {1048575, "\r\n", false}, {1048576, "\n", false}, {1048576, "", false},
  };
  const std::string head = R"({"key":"big","content":")";
  const std::string tail = R"("})";
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.jsonBytes) + " bytes, terminator of " +
                 std::to_string(std::string(r.terminator).size()));
    TempDir dir;
    const std::string filler(r.jsonBytes - head.size() - tail.size(), 'x');
    // An entry and an invalid line come first: they are handled, but a
    // failure later in the file still leaves both output files alone.
    writeFile(dir.file("knowledge.jsonl"),
              "{\"key\":\"small\",\"content\":\"Small note\",\"ts\":1}\nnot json\n" + head + filler + tail + r.terminator);
    writeFile(dir.file("active.jsonl"), "old active\n");
    writeFile(dir.file("audit.jsonl"), "old audit\n");
    ToolRun run = runTool({{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl", "-audit-file",
                            "audit.jsonl"},
                           dir.path(),
                           "/nonexistent"});
    if (r.read) {
      expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
                    R"({"content":")" + filler + R"(","key":"big",<U>}
{"content":"small note","key":"small",<U>,"ts":1}
)",
                    R"({"action":"skip_invalid_json","line":2,"reason":"invalid_json","source":"raw","ts":<TS>}
)" + summaryLine(2, 0, 0, 0, 1, 0, 0));
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "scan knowledge.jsonl: line 3: token too long (a line holds at most 1 MiB)\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(readFile(dir.file("active.jsonl")), "old active\n");
      EXPECT_EQ(readFile(dir.file("audit.jsonl")), "old audit\n");
    }
  }
}

// An over-long archive line stops the run before the raw file is read; the
// message names the archive path as given.
TEST(IngestLineLimit, OverlongArchiveLineNamesTheArchive) {
  TempDir dir;
  writeFile(dir.file("archive.jsonl"), std::string(1048576, ' ') + "\n");
  writeFile(dir.file("knowledge.jsonl"), "{\"key\":\"k\",\"content\":\"Note\"}\n");
  ToolRun run = runTool({{"-archive-file", dir.file("archive.jsonl"), "-knowledge-file", "knowledge.jsonl",
                          "-active-file", "active.jsonl", "-audit-file", "audit.jsonl"},
                         dir.path(),
                         "/nonexistent"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "scan " + dir.file("archive.jsonl") + ": line 1: token too long (a line holds at most 1 MiB)\n");
  EXPECT_FALSE(pathExists(dir.file("active.jsonl")));
  EXPECT_FALSE(pathExists(dir.file("audit.jsonl")));
}

// The knowledge file is read completely before the active file is written,
// so one path for both ends up holding the active set.
TEST(IngestSharedPath, KnowledgeFileRewrittenAsActiveFile) {
  TempDir dir;
  writeFile(dir.file("store.jsonl"), R"({"key":"b","content":"Second  note","ts":2}
garbage
{"key":"a","content":"First note","ts":1}
)");
  ToolRun run = runTool({{"-knowledge-file", "store.jsonl", "-active-file", "store.jsonl", "-audit-file",
                          "audit.jsonl"},
                         dir.path(),
                         "/nonexistent"});
  expectOutputs(run, dir.file("store.jsonl"), dir.file("audit.jsonl"),
                R"({"content":"first note","key":"a",<U>,"ts":1}
{"content":"second note","key":"b",<U>,"ts":2}
)",
                R"({"action":"skip_invalid_json","line":2,"reason":"invalid_json","source":"raw","ts":<TS>}
)" + summaryLine(2, 0, 0, 0, 1, 0, 0));
}

}  // namespace
}  // namespace ks::testing
