// The bundled example store under examples/, run as scripts/example.sh runs
// it, with the real rg. The expected bytes document what the example shows:
// an entry kept by a file match, one kept by an identifier that rg finds,
// an unanchored one, one flagged for a missing file next to an existing one,
// one flagged for an identifier that no longer exists, one dropped as
// stale, noise, a duplicate by key, a duplicate by content and an invalid
// line.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

TEST(Example, BundledStoreOutput) {
  const std::string rgDir = realRgDir();
  if (rgDir.empty()) GTEST_SKIP() << "rg is not on PATH";
  TempDir out;
  ToolRun run = runTool({{"-archive-file", "examples/knowledge.archive.jsonl", "-knowledge-file",
                          "examples/knowledge.jsonl", "-active-file", out.file("knowledge.active.jsonl"),
                          "-audit-file", out.file("knowledge.audit.jsonl"), "-project-root", "examples/project"},
                         KS_SOURCE_DIR,
                         rgDir});
  expectOutputs(
      run, out.file("knowledge.active.jsonl"), out.file("knowledge.audit.jsonl"),
      R"J({"content":"database connections come from open_pool() in app/db.py; the pool size is read from config/settings.toml.","key":"db-pool","local_anchors":{"files":["app/db.py","config/settings.toml"],"symbols":["open_pool"],"existing_files":["app/db.py","config/settings.toml"],"missing_files":[]},"local_confidence":"high","local_reasons":["file_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":1714000000,"type":"fact"}
{"content":"bearer tokens are checked by `verify_token` before any handler runs.","key":"auth-tokens","local_anchors":{"files":[],"symbols":["verify_token"],"existing_files":[],"missing_files":[]},"local_confidence":"medium","local_reasons":["symbol_anchor_match"],"local_sanitized_ts":<TS>,"local_status":"active","ts":1716000000,"type":"fact"}
{"content":"the on-call rotation changes every monday at 09:00 utc.","key":"oncall",<U>,"ts":1716100000,"type":"note"}
{"content":"routes are registered in app/server.py and app/routes.py.","key":"routes","local_anchors":{"files":["app/server.py","app/routes.py"],"symbols":[],"existing_files":["app/server.py"],"missing_files":["app/routes.py"]},"local_confidence":"medium","local_reasons":["partial_missing_file_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review","ts":1716200000,"type":"fact"}
{"content":"requests are throttled per client ip by `rate_limit_bucket`.","key":"rate-limit","local_anchors":{"files":[],"symbols":["rate_limit_bucket"],"existing_files":[],"missing_files":[]},"local_confidence":"low","local_reasons":["missing_symbol_anchor"],"local_sanitized_ts":<TS>,"local_status":"needs_review","ts":1716300000,"type":"fact"}
)J",
      R"J({"action":"skip_invalid_json","line":4,"reason":"invalid_json","source":"archive","ts":<TS>}
{"action":"filter_noise","key":"run-tests","reason":"command_like_content","source":"raw","ts":<TS>}
{"action":"dedupe_key","kept_key":"auth-tokens","key":"Auth-Tokens","reason":"duplicate_key","ts":<TS>}
{"action":"dedupe_content","kept_key":"oncall","key":"oncall-schedule","reason":"duplicate_content","ts":<TS>}
{"action":"drop_stale_candidate","anchors":{"files":["app/cache.py"],"symbols":[],"existing_files":[],"missing_files":["app/cache.py"]},"confidence":"low","key":"legacy-cache","reasons":["missing_file_anchor"],"status":"stale_candidate","ts":<TS>}
{"action":"flag_needs_review","anchors":{"files":["app/server.py","app/routes.py"],"symbols":[],"existing_files":["app/server.py"],"missing_files":["app/routes.py"]},"confidence":"medium","key":"routes","reasons":["partial_missing_file_anchor"],"status":"needs_review","ts":<TS>}
{"action":"flag_needs_review","anchors":{"files":[],"symbols":["rate_limit_bucket"],"existing_files":[],"missing_files":[]},"confidence":"low","key":"rate-limit","reasons":["missing_symbol_anchor"],"status":"needs_review","ts":<TS>}
{"action":"summary","summary":{"active":3,"duplicate_content":1,"duplicate_key":1,"filtered_noise":1,"invalid_json":1,"needs_review":2,"stale_candidate":1},"ts":<TS>}
)J");
}

}  // namespace
}  // namespace ks::testing
