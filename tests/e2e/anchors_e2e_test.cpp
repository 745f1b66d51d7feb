// End-to-end runs of the anchor checks and the Classification: every status
// with its confidence and reason, the file check under every form of root
// (relative, absolute, ".", "../proj", "/", through a link), the tree
// spelling the file as the anchor does or in other letters' case, symbolic
// links, and which entries launch a search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// A small project under proj/ and one file beside it, outside the root:
//   proj/src/app.go, proj/docs/guide.md, proj/src/pkg.d/ (a directory),
//   proj/src/external.go -> ../../outside/real.go, outside/real.go
void makeProject(const TempDir& dir) {
  makeDirs(dir.file("proj/src/pkg.d"));
  makeDirs(dir.file("proj/docs"));
  makeDirs(dir.file("outside"));
  writeFile(dir.file("proj/src/app.go"), "package main\n\nfunc main() {}\n");
  writeFile(dir.file("proj/docs/guide.md"), "# Guide\n");
  writeFile(dir.file("outside/real.go"), "package outside\n");
  ASSERT_EQ(symlink("../../outside/real.go", dir.file("proj/src/external.go").c_str()), 0);
}

// A stand-in rg in bin/ that logs each identifier it is asked for and finds
// exactly those that begin with "found_".
void makeLoggingRg(const TempDir& dir) {
  makeDirs(dir.file("bin"));
  writeProgram(dir.file("bin/rg"), "#!/bin/sh\nprintf '%s\\n' \"${11}\" >> '" + dir.file("searches.log") +
                                       "'\ncase \"${11}\" in found_*) exit 0 ;; *) exit 1 ;; esac\n");
}

TEST(Classification, EveryStatusConfidenceAndReason) {
  TempDir dir;
  makeProject(dir);
  makeLoggingRg(dir);
  writeFile(dir.file("knowledge.jsonl"),
            // partial missing file anchor
            R"({"key":"partial","content":"Handlers live in src/app.go and src/gone.go","ts":1})" "\n"
            // every file anchor missing: stale
            R"({"key":"stale","content":"The cache lived in src/cache.go and `src/old.go`","ts":2})" "\n"
            // file anchor found, written in upper case; identifiers listed, not searched
            R"J({"key":"file-match","content":"See src/App.go: `found_alpha` calls missing_beta()","ts":3})J" "\n"
            // one searched identifier found
            R"({"key":"symbol-match","content":"Call `missing_one` before `found_two`","ts":4})" "\n"
            // every searched identifier missing
            R"J({"key":"symbol-missing","content":"Retry via retry_later(n)","ts":5})J" "\n"
            // no anchor at all
            R"({"key":"plain","content":"The team ships on Fridays","ts":6})" "\n"
            // a link inside the root to a file outside it
            R"({"key":"link","content":"Vendored code: src/external.go","ts":7})" "\n"
            // an existing file outside the root
            R"({"key":"escape","content":"Shared code in ../outside/real.go","ts":8})" "\n"
            // a directory is no file
            R"({"key":"dir","content":"Packages in src/pkg.d and docs/guide.md","ts":9})" "\n"
            // a path that steps out of a directory and back into the root
            R"({"key":"climb","content":"Docs at src/../docs/guide.md","ts":10})" "\n");
  ToolRun run = runTool({{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl", "-audit-file",
                          "audit.jsonl", "-project-root", "proj"},
                         dir.path(),
                         dir.file("bin")});
  expectOutputs(
      run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
      R"J({"content":"handlers live in src/app.go and src/gone.go","key":"partial","local_anchors":{"files":["src/app.go","src/gone.go"],"symbols":[],"existing_files":["src/app.go"],"missing_files":["src/gone.go"]},"local_confidence":"medium","local_reasons":["partial_missing_file_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review","ts":1}
{"content":"see src/app.go: `found_alpha` calls missing_beta()","key":"file-match","local_anchors":{"files":["src/app.go"],"symbols":["found_alpha","missing_beta"],"existing_files":["src/app.go"],"missing_files":[]},"local_confidence":"high","local_reasons":["file_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":3}
{"content":"call `missing_one` before `found_two`","key":"symbol-match","local_anchors":{"files":[],"symbols":["missing_one","found_two"],"existing_files":[],"missing_files":[]},"local_confidence":"medium","local_reasons":["symbol_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":4}
{"content":"retry via retry_later(n)","key":"symbol-missing","local_anchors":{"files":[],"symbols":["retry_later"],"existing_files":[],"missing_files":[]},"local_confidence":"low","local_reasons":["missing_symbol_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review","ts":5}
{"content":"the team ships on fridays","key":"plain",<U>,"ts":6}
{"content":"vendored code: src/external.go","key":"link","local_anchors":{"files":["src/external.go"],"symbols":[],"existing_files":["src/external.go"],"missing_files":[]},"local_confidence":"high","local_reasons":["file_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":7}
{"content":"packages in src/pkg.d and docs/guide.md","key":"dir","local_anchors":{"files":["src/pkg.d","docs/guide.md"],"symbols":[],"existing_files":["docs/guide.md"],"missing_files":["src/pkg.d"]},"local_confidence":"medium","local_reasons":["partial_missing_file_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review","ts":9}
{"content":"docs at src/../docs/guide.md","key":"climb","local_anchors":{"files":["src/../docs/guide.md"],"symbols":[],"existing_files":["src/../docs/guide.md"],"missing_files":[]},"local_confidence":"high","local_reasons":["file_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":10}
)J",
      R"({"action":"flag_needs_review","anchors":{"files":["src/app.go","src/gone.go"],"symbols":[],"existing_files":["src/app.go"],"missing_files":["src/gone.go"]},"confidence":"medium","key":"partial","reasons":["partial_missing_file_anchor"],"status":"needs_review","ts":<TS>}
{"action":"drop_stale_candidate","anchors":{"files":["src/cache.go","src/old.go"],"symbols":[],"existing_files":[],"missing_files":["src/cache.go","src/old.go"]},"confidence":"low","key":"stale","reasons":["missing_file_anchor"],"status":"stale_candidate","ts":<TS>}
{"action":"flag_needs_review","anchors":{"files":[],"symbols":["retry_later"],"existing_files":[],"missing_files":[]},"confidence":"low","key":"symbol-missing","reasons":["missing_symbol_anchor"],"status":"needs_review","ts":<TS>}
{"action":"drop_stale_candidate","anchors":{"files":["../outside/real.go"],"symbols":[],"existing_files":[],"missing_files":["../outside/real.go"]},"confidence":"low","key":"escape","reasons":["missing_file_anchor"],"status":"stale_candidate","ts":<TS>}
{"action":"flag_needs_review","anchors":{"files":["src/pkg.d","docs/guide.md"],"symbols":[],"existing_files":["docs/guide.md"],"missing_files":["src/pkg.d"]},"confidence":"medium","key":"dir","reasons":["partial_missing_file_anchor"],"status":"needs_review","ts":<TS>}
)" + summaryLine(5, 0, 0, 0, 0, 3, 2));
  // Only the entries without file anchors searched, each identifier once.
  EXPECT_EQ(readFile(dir.file("searches.log")), "missing_one\nfound_two\nretry_later\n");
}

// Without a project root nothing is found and nothing is searched: file
// anchors make an entry stale, identifiers alone flag it.
TEST(Classification, NoProjectRoot) {
  TempDir dir;
  makeProject(dir);
  makeLoggingRg(dir);
  writeFile(dir.file("knowledge.jsonl"), R"({"key":"f","content":"Entry point src/app.go","ts":1}
{"key":"s","content":"Call `found_it`","ts":2}
)");
  ToolRun run = runTool({{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl", "-audit-file",
                          "audit.jsonl"},
                         dir.path(),
                         dir.file("bin")});
  expectOutputs(
      run, dir.file("active.jsonl"), dir.file("audit.jsonl"),
      R"({"content":"call `found_it`","key":"s","local_anchors":{"files":[],"symbols":["found_it"],"existing_files":[],"missing_files":[]},"local_confidence":"low","local_reasons":["missing_symbol_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review","ts":2}
)",
      R"({"action":"drop_stale_candidate","anchors":{"files":["src/app.go"],"symbols":[],"existing_files":[],"missing_files":["src/app.go"]},"confidence":"low","key":"f","reasons":["missing_file_anchor"],"status":"stale_candidate","ts":<TS>}
{"action":"flag_needs_review","anchors":{"files":[],"symbols":["found_it"],"existing_files":[],"missing_files":[]},"confidence":"low","key":"s","reasons":["missing_symbol_anchor"],"status":"needs_review","ts":<TS>}
)" + summaryLine(0, 0, 0, 0, 0, 1, 1));
  EXPECT_FALSE(pathExists(dir.file("searches.log")));
}

// The project root as given on the command line, and where the file check
// then looks: relative, absolute, with a trailing slash, through a symbolic
// link, ".", "../proj" and "/". Each row runs one entry that names `found`
// (and `missing`, which exists in no spelling under the root) in lower case.
// The spelling column says how the tree spells the found file: as the anchor
// does (the project of makeProject, with proj2/ and the link plink beside
// it), or in other letters' case (proj/Src/App.go alone, with other/ beside
// it), where the file check finds it in a listing that starts at the root as
// configured.
TEST(ProjectRoot, FileCheckUnderEachFormOfRoot) {
  enum class Spelling { asAnchored, otherCase };
  struct Row {
    std::string name;
    Spelling spelling;
    std::string cwd;      // relative to the temporary directory
    std::string root;     // "<dir>" stands for the temporary directory
    std::string found;    // as the tree spells it; "<src>" and "<tmp>" stand for the source tree's and the
                          // temporary directory's paths without their leading slash
    std::string missing;  // empty: the entry names the found path alone
  };
  const std::vector<Row> rows = {
      {"relative root", Spelling::asAnchored, "", "proj", "src/app.go", "src/gone.go"},
      {"absolute root", Spelling::asAnchored, "", "<dir>/proj", "src/app.go", "../proj2/app.go"},
      {"root with a trailing slash is resolved", Spelling::asAnchored, "", "proj/", "src/app.go", ""},
      {"root through a symbolic link", Spelling::asAnchored, "", "plink", "src/app.go", ""},
      {"working directory as root", Spelling::asAnchored, "proj", ".", "src/app.go", "../outside/real.go"},
      // With the root "/" an anchor is a path relative to the file-system
      // root; this source tree provides one.
      {"file-system root", Spelling::asAnchored, "", "/", "<src>/src/main.cpp", "<src>/src/absent.cpp"},
      {"relative root", Spelling::otherCase, "", "proj", "Src/App.go", "src/gone.go"},
      {"absolute root", Spelling::otherCase, "", "<dir>/proj", "Src/App.go", "src/gone.go"},
      {"working directory as root", Spelling::otherCase, "proj", ".", "Src/App.go", "src/gone.go"},
      {"root above the working directory", Spelling::otherCase, "other", "../proj", "Src/App.go", "src/gone.go"},
      // The temporary directory's name may hold capitals: they are found as
      // any other name.
      {"file-system root", Spelling::otherCase, "", "/", "<tmp>/proj/Src/App.go", "<tmp>/proj/src/gone.go"},
  };

  for (const Row& r : rows) {
    SCOPED_TRACE(r.name + (r.spelling == Spelling::asAnchored ? ", spelt as anchored" : ", spelt in other case"));
    TempDir dir;
    if (r.spelling == Spelling::asAnchored) {
      makeProject(dir);
      makeDirs(dir.file("proj2"));
      writeFile(dir.file("proj2/app.go"), "package other\n");
      ASSERT_EQ(symlink("proj", dir.file("plink").c_str()), 0);
    } else {
      makeDirs(dir.file("proj/Src"));
      writeFile(dir.file("proj/Src/App.go"), "x\n");
      makeDirs(dir.file("other"));
    }
    std::string root = r.root;
    replaceAll(root, "<dir>", dir.path());
    std::string spelt = r.found;
    std::string missing = r.missing;
    for (std::string* path : {&spelt, &missing}) {
      replaceAll(*path, "<src>", std::string(KS_SOURCE_DIR).substr(1));
      replaceAll(*path, "<tmp>", dir.path().substr(1));
    }
    // A path below "/" is usable where it matches the anchor pattern; spelt
    // as anchored, only in lower case. Under an emulator with a system root
    // of its own (qemu-user -L), "/" is listed as that folder, not as the
    // real one.
    if (root == "/") {
      bool usable = r.spelling == Spelling::asAnchored || !underLauncher();
      for (char c : spelt) {
        const bool letter = std::isalpha(static_cast<unsigned char>(c));
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '.' || c == '-' ||
              (letter && (r.spelling == Spelling::otherCase || std::islower(static_cast<unsigned char>(c))))))
          usable = false;
      }
      if (!usable) continue;
    }
    const std::string found = lowerAscii(spelt);
    missing = lowerAscii(missing);
    const std::string content = missing.empty() ? "see " + found : "see " + found + " and " + missing;
    writeFile(dir.file("knowledge.jsonl"), R"({"key":"k","content":")" + content + "\"}\n");
    ToolRun run = runTool({{"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", dir.file("active.jsonl"),
                            "-audit-file", dir.file("audit.jsonl"), "-project-root", root},
                           dir.file(r.cwd),
                           "/nonexistent"});
    std::string anchors;
    std::string active;
    std::string audit;
    if (missing.empty()) {
      anchors = R"({"files":[")" + found + R"("],"symbols":[],"existing_files":[")" + found +
                R"("],"missing_files":[]})";
      active = R"({"content":")" + content + R"(","key":"k","local_anchors":)" + anchors +
               R"(,"local_confidence":"high","local_reasons":["file_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active"})" "\n";
      audit = summaryLine(1, 0, 0, 0, 0, 0, 0);
    } else {
      anchors = R"({"files":[")" + found + R"(",")" + missing + R"("],"symbols":[],"existing_files":[")" +
                found + R"("],"missing_files":[")" + missing + R"("]})";
      active = R"({"content":")" + content + R"(","key":"k","local_anchors":)" + anchors +
               R"(,"local_confidence":"medium","local_reasons":["partial_missing_file_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review"})" "\n";
      audit = R"({"action":"flag_needs_review","anchors":)" + anchors +
              R"(,"confidence":"medium","key":"k","reasons":["partial_missing_file_anchor"],"status":"needs_review","ts":<TS>})" "\n" +
              summaryLine(0, 0, 0, 0, 0, 1, 0);
    }
    expectOutputs(run, dir.file("active.jsonl"), dir.file("audit.jsonl"), active, audit);
  }
}

// A root that does not exist is used as typed: every file anchor is missing.
TEST(ProjectRoot, MissingRootMakesFileAnchorsStale) {
  TempDir dir;
  makeProject(dir);
  writeFile(dir.file("knowledge.jsonl"), R"({"key":"k","content":"see src/app.go"}
)");
  ToolRun run = runTool({{"-knowledge-file", "knowledge.jsonl", "-active-file", "active.jsonl", "-audit-file",
                          "audit.jsonl", "-project-root", "nothere/"},
                         dir.path(),
                         "/nonexistent"});
  expectOutputs(
      run, dir.file("active.jsonl"), dir.file("audit.jsonl"), "",
      R"({"action":"drop_stale_candidate","anchors":{"files":["src/app.go"],"symbols":[],"existing_files":[],"missing_files":["src/app.go"]},"confidence":"low","key":"k","reasons":["missing_file_anchor"],"status":"stale_candidate","ts":<TS>}
)" + summaryLine(0, 0, 0, 0, 0, 0, 1));
}

}  // namespace
}  // namespace ks::testing
