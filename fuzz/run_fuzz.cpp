// Fuzz target: a whole run of the tool on a fuzzed store.
//
// Input: the bytes before the first NUL byte are the archive file, the bytes
// after it the raw knowledge file; without a NUL byte everything is the raw
// file and no archive file is configured. (A NUL byte can never be part of an
// accepted line, so the split costs the fuzzer nothing.) No project root is
// given, so no identifier search starts and no child process is launched.
//
// Properties:
// - run() succeeds and writes both files; each is empty or ends in a line
//   feed.
// - Every line of both files decodes to an entry (decodeEntry).
// - Active rows carry "local_status" "active" or "needs_review".
// - The audit file ends with exactly one "summary" record; its seven counts
//   equal the number of records of each action, "active" + "needs_review"
//   equals the number of active rows, and "needs_review" equals the number of
//   active rows with that status.
// - The counts agree with the input: "invalid_json" is the number of
//   non-empty lines that fail decoding, "filtered_noise" the number of noisy
//   entries, and the entries that pass ingestion are exactly those counted by
//   the two dedupe counters and the three status counters.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "cli/run.h"
#include "fuzz_check.h"
#include "json/value.h"
#include "platform/os/system_calls.h"
#include "text/normalize.h"
#include "json/decode.h"
#include "json/string_value.h"
#include "reference/decode_entry.h"
#include "reference/simple_forms.h"

using ks::fuzz::check;

namespace {

std::string workDir;

void removeWorkDir() {
  for (const char* name : {"archive.jsonl", "knowledge.jsonl", "active.jsonl", "audit.jsonl"})
    unlink((workDir + "/" + name).c_str());
  rmdir(workDir.c_str());
}

void writeWhole(const std::string& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "the fuzz harness can create its input file", path);
  check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "the fuzz harness can write its input", path);
  std::fclose(f);
}

std::optional<std::string> readWhole(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// What ingestion must make of one file, found by running the decoder and the
// text functions on each line independently of the tool's reader.
struct Expected {
  int64_t invalid = 0;
  int64_t noise = 0;
  int64_t valid = 0;
};

void tallyLines(std::string_view file, Expected& e) {
  while (!file.empty()) {
    size_t lf = file.find('\n');
    std::string_view line = file.substr(0, lf);
    file = lf == std::string_view::npos ? std::string_view{} : file.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    ks::Value entry;
    ks::DecodeOutcome outcome = ks::decodeEntry(line, entry);
    if (outcome == ks::DecodeOutcome::failure) {
      ++e.invalid;
      continue;
    }
    if (outcome == ks::DecodeOutcome::noEntry) continue;
    std::string key = ks::stringValue(entry.find("key"));
    std::string content = ks::normalizeText(ks::stringValue(entry.find("content")));
    if (key.empty() || content.empty()) continue;
    if (ks::isNoisy(content))
      ++e.noise;
    else
      ++e.valid;
  }
}

// Splits a written file into its lines, checking that every line decodes to
// an entry, and hands each entry to `visit`.
template <typename Visit>
size_t forEachRow(const std::string& file, const char* what, Visit visit) {
  check(file.empty() || file.back() == '\n', "an output file is empty or ends in a line feed", what);
  size_t rows = 0;
  size_t start = 0;
  while (start < file.size()) {
    size_t lf = file.find('\n', start);
    std::string_view line(file.data() + start, lf - start);
    start = lf + 1;
    ks::Value row;
    check(ks::decodeEntry(line, row) == ks::DecodeOutcome::entry, "every output line is a JSON object", line);
    ++rows;
    visit(row, line);
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Flushing both files to the disk would be most of each run's time.
  ks::setFlushToDisk(false);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-run-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  workDir = pattern;
  std::atexit(removeWorkDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nul = input.find('\0');
  std::optional<std::string_view> archive;
  std::string_view raw = input;
  if (nul != std::string_view::npos) {
    archive = input.substr(0, nul);
    raw = input.substr(nul + 1);
  }

  ks::Config cfg;
  cfg.knowledgeFile = workDir + "/knowledge.jsonl";
  cfg.activeFile = workDir + "/active.jsonl";
  cfg.auditFile = workDir + "/audit.jsonl";
  cfg.timestamp = 1700000000;
  std::string archivePath = workDir + "/archive.jsonl";
  unlink(archivePath.c_str());
  unlink(cfg.activeFile.c_str());
  unlink(cfg.auditFile.c_str());
  if (archive) {
    cfg.archiveFile = archivePath;
    writeWhole(archivePath, *archive);
  }
  writeWhole(cfg.knowledgeFile, raw);

  Expected expected;
  if (archive) tallyLines(*archive, expected);
  tallyLines(raw, expected);

  ks::Status status = ks::run(cfg);
  check(static_cast<bool>(status), "run() succeeds", status ? std::string_view{} : status.error().message());

  std::optional<std::string> active = readWhole(cfg.activeFile);
  std::optional<std::string> audit = readWhole(cfg.auditFile);
  check(active.has_value(), "the active file is written");
  check(audit.has_value(), "the audit file is written");

  int64_t reviewRows = 0;
  size_t activeRows = forEachRow(*active, "active file", [&](const ks::Value& row, std::string_view line) {
    std::string status = ks::stringValue(row.find("local_status"));
    check(status == "active" || status == "needs_review", "an active row is active or needs_review", line);
    if (status == "needs_review") ++reviewRows;
  });

  std::map<std::string, int64_t> actions;
  std::optional<ks::Value> summary;
  size_t auditRows = forEachRow(*audit, "audit file", [&](const ks::Value& row, std::string_view line) {
    check(!summary.has_value(), "the summary record is the last audit record", line);
    const ks::Value* action = row.find("action");
    check(action && action->kind() == ks::Kind::Text, "an audit record has a text action", line);
    if (action->asText() == "summary") {
      const ks::Value* counters = row.find("summary");
      check(counters && counters->kind() == ks::Kind::Object, "the summary holds an object", line);
      summary = *counters;
    } else {
      ++actions[action->asText()];
    }
  });
  check(auditRows >= 1 && summary.has_value(), "the audit file ends with a summary record", *audit);

  auto count = [&](const char* name) -> int64_t {
    const ks::Value* v = summary->find(name);
    check(v && v->kind() == ks::Kind::Number, "the summary holds each of the seven counters", name);
    return static_cast<int64_t>(v->asNumber());
  };
  check(summary->asObject().size() == 7, "the summary holds exactly seven counters");
  const int64_t cActive = count("active"), cReview = count("needs_review"), cStale = count("stale_candidate");
  const int64_t cInvalid = count("invalid_json"), cNoise = count("filtered_noise");
  const int64_t cDupKey = count("duplicate_key"), cDupContent = count("duplicate_content");

  check(cInvalid == actions["skip_invalid_json"], "invalid_json equals the skip_invalid_json records");
  check(cNoise == actions["filter_noise"], "filtered_noise equals the filter_noise records");
  check(cDupKey == actions["dedupe_key"], "duplicate_key equals the dedupe_key records");
  check(cDupContent == actions["dedupe_content"], "duplicate_content equals the dedupe_content records");
  check(cStale == actions["drop_stale_candidate"], "stale_candidate equals the drop_stale_candidate records");
  check(cReview == actions["flag_needs_review"], "needs_review equals the flag_needs_review records");
  check(actions.size() <= 6, "no audit action outside the catalogue");
  check(cActive + cReview == static_cast<int64_t>(activeRows), "active + needs_review equals the active rows");
  check(cReview == reviewRows, "needs_review equals the active rows flagged for review");

  check(cInvalid == expected.invalid, "invalid_json equals the non-empty lines that fail decoding");
  check(cNoise == expected.noise, "filtered_noise equals the noisy entries");
  check(cDupKey + cDupContent + cActive + cReview + cStale == expected.valid,
        "every ingested entry is a duplicate or classified");
  return 0;
}
