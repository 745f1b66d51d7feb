// Throughput of the per-entry text work on generated content: the first
// normalization of the raw content, the noise test and the content key on the
// stored text (each normalizes again), and the anchor extraction; also the
// decoding of whole store lines and the escaping of texts for output.
//
// Built only with -DKS_BUILD_BENCH=ON; no test depends on it.
//   cmake -S . -B build-bench-text -DCMAKE_BUILD_TYPE=Release -DKS_BUILD_BENCH=ON -DKS_BUILD_TESTS=OFF
//   cmake --build build-bench-text --target text_bench && build-bench-text/text_bench [entries] [rounds] [stage]
//
// Figures are MB/s of the raw content bytes (10^6 bytes per second of this
// thread's processor time), best of `rounds`; every function is timed over
// all entries so its share of the per-entry total can be compared. The
// default of 3000 entries (about 1.2 MB) stays in cache and measures the
// work itself; 30000 entries and more add the cost of reading from memory.
// "copy(stored)" is one allocation and copy of each text, for scale.
// The line stages count the bytes of the lines instead: generated ones, or
// the first `entries` lines of the store named by KS_BENCH_LINES.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <fstream>
#include <vector>

#include "json/json_encode.h"
#include "reference/extract_unique.h"
#include "reference/patterns.h"
#include "reference/simple_forms.h"
#include "text/extract.h"
#include "text/normal_form.h"
#include "text/normalize.h"
#include "text/unicode.h"
#include "json/line_entry.h"

namespace {

using Rng = std::mt19937_64;

template <size_t N>
const char* pick(Rng& rng, const char* const (&items)[N]) {
  return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

bool chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

int number(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

const char* const kDirs[] = {"src", "lib", "pkg", "internal", "app", "tests", "scripts", "services", "tools"};
const char* const kSubDirs[] = {"api", "core", "db", "auth", "cache", "ui", "cli", "util", "models", "jobs"};
const char* const kStems[] = {"handlers", "routes", "service", "client", "store", "config", "main",
                              "index",    "retry",  "pool",    "loader", "cache_layer", "feature-flags"};
const char* const kExts[] = {"py", "ts", "go", "rs", "cpp", "h", "md", "yaml", "json", "sh"};
const char* const kIdents[] = {"parse_config", "load_index", "flush_batch", "retry_with_backoff", "get_session",
                               "RateLimiter",  "TokenBucket", "apply_migrations", "render_template", "emit_event"};
const char* const kComponents[] = {"the api gateway",   "the billing worker", "the session cache",
                                   "the search indexer", "the auth middleware", "the CLI", "the DB pool"};
const char* const kVerbs[] = {"reads", "writes", "caches", "validates", "retries", "parses", "batches", "flushes"};
const char* const kObjects[] = {"incoming requests", "user sessions", "invoice rows", "refresh tokens",
                                "webhook payloads", "queue messages"};
const char* const kReasons[] = {"because the upstream times out under load", "to keep p99 latency under 200 ms",
                                "so that retries stay idempotent", "since the old path leaked connections"};
const char* const kNonAscii[] = {"café", "naïve", "Zürich", "日本", "Straße", "déjà vu"};

std::string makePath(Rng& rng) {
  std::string p = std::string(pick(rng, kDirs)) + "/" + pick(rng, kSubDirs) + "/" + pick(rng, kStems) + "." +
                  pick(rng, kExts);
  if (chance(rng, 0.05)) p[0] = static_cast<char>(p[0] - 'a' + 'A');
  return p;
}

std::string sentence(Rng& rng) {
  std::string path = makePath(rng);
  std::string ident = pick(rng, kIdents);
  std::string comp = pick(rng, kComponents);
  std::string n = std::to_string(number(rng, 2, 5000));
  switch (number(rng, 0, 7)) {
    case 0: return comp + " " + pick(rng, kVerbs) + " " + pick(rng, kObjects) + " in " + path + " " + pick(rng, kReasons) + ".";
    case 1: return "The handler in `" + path + "` calls `" + ident + "` before it " + pick(rng, kVerbs) + " them.";
    case 2: return "Use `" + ident + "()` from (" + path + ") instead of calling the client directly.";
    case 3: return "Note: " + path + ":" + n + " keeps " + n + " " + pick(rng, kObjects) + " in memory; " + ident + "() enforces it.";
    case 4: return "Measured " + n + " ms at p95 with the " + (chance(rng, 0.3) ? pick(rng, kNonAscii) : "nightly") + " fixture, see ticket #" + n + ".";
    case 5: return "When " + comp + " fails with \"deadline exceeded\", check the timeout in " + path + ",";
    case 6: return "Do not call `" + ident + "` from a request thread; it blocks.";
    default: return "Ownership moved to the platform team in Q" + n + " — it predates the rewrite.";
  }
}

// Prose of 100 to 600 bytes, mostly one line with single spaces; some
// multi-line, tab-separated or upper-case content, a few shell tails.
std::string content(Rng& rng) {
  size_t target = static_cast<size_t>(number(rng, 100, 600));
  const char* sep = chance(rng, 0.1) ? "\n" : chance(rng, 0.03) ? "\t" : chance(rng, 0.02) ? "  " : " ";
  std::string text = sentence(rng);
  while (text.size() < target) text += sep + sentence(rng);
  if (chance(rng, 0.02)) text += " Then run `make check` && restart the worker";
  return text;
}

// The content as a store line writes it: quotes, backslashes and controls
// escaped, and about one non-ASCII character in four as "\\uXXXX".
std::string quoted(Rng& rng, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0xC0 && c < 0xF0 && chance(rng, 0.25)) {
      size_t len = c < 0xE0 ? 2 : 3;
      unsigned cp = c & (len == 2 ? 0x1F : 0x0F);
      for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
      i += len - 1;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string storeLine(Rng& rng, size_t index, std::string_view text) {
  static const char* const kTypes[] = {"note", "fact", "decision", "howto"};
  static const char* const kTags[] = {"[]", "[\"ops\",\"tech-debt\"]", "[\"backend\",\"db\"]", "[\"oncall\"]"};
  std::string ts = std::to_string(1700000000 + index);
  std::string line = "{\"key\":\"mem-" + std::to_string(1000000 + index) + "-dc00\",\"type\":\"" + pick(rng, kTypes) +
                     "\",\"ts\":" + ts + ",\"content\":" + quoted(rng, text) + ",\"source\":\"agent\",\"tags\":" +
                     pick(rng, kTags);
  if (chance(rng, 0.05)) line += ",\"meta\":{\"reviewed\":true,\"by\":\"ci\"}";
  return line + "}";
}

struct Stage {
  const char* name;
  std::function<size_t(size_t)> run;  // one entry by index; returns something to keep the work alive
  size_t bytes = 0;                    // bytes the figure counts; 0 for the raw content
};

// Processor time of this thread: on a shared machine, time spent waiting for
// a processor would otherwise count as work.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double bestSeconds(const Stage& stage, size_t entries, int rounds, size_t& sink) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double t0 = threadSeconds();
    for (size_t i = 0; i < entries; ++i) sink += stage.run(i);
    best = std::min(best, threadSeconds() - t0);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
  const char* only = argc > 3 ? argv[3] : nullptr;  // time only the stages whose name starts so
  if (!ks::compilePatterns()) return 1;

  Rng rng(7);
  std::vector<std::string> raw(entries), stored(entries);
  size_t bytes = 0;
  for (size_t i = 0; i < entries; ++i) {
    raw[i] = content(rng);
    stored[i] = ks::normalizeText(raw[i]);
    bytes += raw[i].size();
  }
  std::vector<std::string> lines(entries);
  size_t lineBytes = 0;
  const char* storePath = std::getenv("KS_BENCH_LINES");
  std::ifstream store;
  if (storePath) store.open(storePath);
  for (size_t i = 0; i < entries; ++i) {
    if (!store || !std::getline(store, lines[i])) lines[i] = storeLine(rng, i, raw[i]);
    lineBytes += lines[i].size();
  }
  ks::lineEntry decoded;
  std::string escaped;
  std::string reused;  // the target of the ...Into stages

  const std::vector<Stage> stages = {
      {"copy(stored)", [&](size_t i) { return std::string(stored[i]).size(); }},
      {"isNormalForm(stored)", [&](size_t i) { return static_cast<size_t>(ks::isNormalForm(stored[i])); }},
      {"lowerText(raw)", [&](size_t i) { return ks::lowerText(raw[i]).size(); }},
      {"normalizeText(raw)", [&](size_t i) { return ks::normalizeText(raw[i]).size(); }},
      {"normalizeText(stored)", [&](size_t i) { return ks::normalizeText(stored[i]).size(); }},
      {"normalizeTextInto(raw)", [&](size_t i) {
         ks::normalizeTextInto(raw[i], reused);
         return reused.size();
       }},
      {"canonicalTextInto(stored)", [&](size_t i) {
         ks::canonicalTextInto(stored[i], reused);
         return reused.size();
       }},
      {"isNoisy(stored)", [&](size_t i) { return static_cast<size_t>(ks::isNoisy(stored[i])); }},
      {"canonicalText(stored)", [&](size_t i) { return ks::canonicalText(stored[i]).size(); }},
      {"extractUnique(pathRE)", [&](size_t i) { return ks::extractUnique(*ks::pathRE, stored[i], 8).size(); }},
      {"extractFileAnchors", [&](size_t i) { return ks::extractFileAnchors(stored[i], 8).size(); }},
      {"extractSymbols", [&](size_t i) { return ks::extractSymbols(stored[i]).size(); }},
      {"per-entry total", [&](size_t i) {
         std::string content = ks::normalizeText(raw[i]);
         size_t n = ks::isNoisy(content);
         n += ks::canonicalText(content).size();
         n += ks::extractFileAnchors(content, 8).size();
         return n + ks::extractSymbols(content).size();
       }},
      {"appendJSONText(raw)", [&](size_t i) {
         escaped.clear();
         ks::appendJSONText(escaped, raw[i]);
         return escaped.size();
       }},
      {"decodeLineEntry(line)", [&](size_t i) {
         ks::decodeLineEntry(lines[i], decoded);
         return decoded.members.size() + decoded.content.size();
       }, lineBytes},
  };

  std::printf("%zu entries, %.1f MB of content, %.1f MB of lines%s, best of %d rounds\n", entries, bytes / 1e6,
              lineBytes / 1e6, store.is_open() ? " (from KS_BENCH_LINES)" : "", rounds);
  size_t sink = 0;
  for (const Stage& stage : stages) {
    if (only && !std::string_view(stage.name).starts_with(only)) continue;
    double s = bestSeconds(stage, entries, rounds, sink);
    double counted = static_cast<double>(stage.bytes ? stage.bytes : bytes);
    std::printf("  %-26s %8.0f MB/s  %7.1f ns/entry\n", stage.name, counted / 1e6 / s, s * 1e9 / entries);
  }
  std::printf("(checksum %zu)\n", sink);
  return 0;
}
