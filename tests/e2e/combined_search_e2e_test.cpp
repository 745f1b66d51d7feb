// The combined identifier search against searches of one identifier each: the tool run
// with the real rg (a proven ripgrep, so it asks once for many identifiers)
// and with a shell stand-in that execs the same rg (a script is never
// trusted, so it gets one search per identifier) must write the
// same files, over trees full of what trips searches up. The stand-in's log
// shows the one-identifier argument lists; strace shows what the real run
// launched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// The real rg: the one KS_TEST_RG names (a file called rg, as the full
// matrix runs these tests once per proven release), else the one on the
// tests' PATH; whether it is a release the tool trusts. A release that
// KS_TEST_RG names must be one.
struct RealRg {
  std::string path;
  bool proven = false;
};
RealRg realRg() {
  RealRg r;
  const char* named = std::getenv("KS_TEST_RG");
  if (named && *named) {
    r.path = named;
    EXPECT_TRUE(r.path.ends_with("/rg")) << "KS_TEST_RG must name a file called rg: " << r.path;
  } else {
    const std::string dir = realRgDir();
    if (dir.empty()) return r;
    r.path = dir + "/rg";
  }
  r.proven = provenRelease(r.path);
  if (named && *named) {
    EXPECT_TRUE(r.proven) << "KS_TEST_RG names a release the tool does not trust: " << r.path;
  }
  return r;
}

// What one run of the tool wrote, the run stamps set to 0.
struct Outputs {
  std::string active;
  std::string audit;
  int status = -1;
};

// What the real run launched, from its strace log: every rg start, and those
// that were combined searches.
struct Launches {
  bool traced = false;
  int rg = 0;
  int combined = 0;
};

Launches launchesIn(const std::string& trace, const std::string& rgPath) {
  Launches l;
  l.traced = true;
  std::string text = readFile(trace);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.find("execve(\"" + rgPath + "\"") != std::string::npos) {
      ++l.rg;
      if (line.find("\"--only-matching\"") != std::string::npos) ++l.combined;
    }
    start = end + 1;
  }
  return l;
}

// One run: knowledge.jsonl of `dir`, the given root and working directory,
// PATH as given, extra environment entries, as `user` when set; outputs named
// after `tag`. Traced with strace when `trace` and strace is at hand.
struct RunPlan {
  std::string dir;
  std::string root;
  std::string cwd;
  std::string path;
  std::vector<std::string> env{};
  std::optional<uid_t> user{};
};

Outputs runOnce(const RunPlan& plan, const std::string& tag, Launches* launches, const std::string& rgPath) {
  const std::string active = plan.dir + "/" + tag + "-active.jsonl";
  const std::string audit = plan.dir + "/" + tag + "-audit.jsonl";
  const std::vector<std::string> args = {"-knowledge-file", plan.dir + "/knowledge.jsonl", "-active-file", active,
                                         "-audit-file", audit, "-project-root", plan.root};
  Outputs out;
  const std::string strace = programPath("strace");
  if (launches && !strace.empty() && !underLauncher()) {
    const std::string traceFile = plan.dir + "/" + tag + ".trace";
    std::vector<std::string> options = {"-qq", "-e", "trace=execve"};
    if (plan.user) options.insert(options.end(), {"-u", "nobody"});
    Command c = tracedCommand(strace, options, args, traceFile);
    std::vector<std::string> env;
    for (const std::string& e : *c.env) {
      if (!e.starts_with("PATH=")) env.push_back(e);
    }
    env.push_back("PATH=" + plan.path);
    env.insert(env.end(), plan.env.begin(), plan.env.end());
    c.env = env;
    c.cwd = plan.cwd;
    c.errFile = plan.dir + "/" + tag + ".err";
    Ending e = runCommand(c);
    out.status = e.code;
    *launches = launchesIn(traceFile, rgPath);
  } else {
    // The names must outlive the variables' restoring.
    std::vector<std::string> names;
    names.reserve(plan.env.size());
    std::vector<std::unique_ptr<ScopedEnv>> scoped;
    for (const std::string& e : plan.env) {
      names.push_back(e.substr(0, e.find('=')));
      scoped.push_back(std::make_unique<ScopedEnv>(names.back().c_str(), e.substr(e.find('=') + 1).c_str()));
    }
    ToolRun run = runTool({args, plan.cwd, plan.path, plan.user});
    out.status = run.status;
    EXPECT_EQ(run.err, "") << tag;
  }
  out.active = blankRunStamps(readFile(active));
  out.audit = blankRunStamps(readFile(audit));
  return out;
}

// A stand-in rg in `binDir` that logs its argument vector (one argument a
// line, an empty line after each launch) and execs the real one.
void makeStandIn(const std::string& binDir, const std::string& log, const std::string& rgPath) {
  makeDirs(binDir);
  writeProgram(binDir + "/rg", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" '' >> '" + log + "'\nexec '" + rgPath +
                                   "' \"$@\"\n");
  chmod(binDir.c_str(), 0755);
}

// The launches in a stand-in log, each its argument vector.
std::vector<std::vector<std::string>> standInCalls(const std::string& log) {
  std::vector<std::vector<std::string>> calls(1);
  const std::string text = readFile(log);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string arg = text.substr(start, end - start);
    if (arg.empty()) {
      calls.emplace_back();
    } else {
      calls.back().push_back(arg);
    }
    start = end + 1;
  }
  calls.pop_back();
  return calls;
}

// The identifiers of the store, in the order of their first search: one
// entry each, with the identifier as its whole content between backticks.
std::string storeOf(const std::vector<std::string>& symbols) {
  std::string store;
  for (size_t i = 0; i < symbols.size(); ++i) {
    store += R"({"key":"k)" + std::to_string(i) + R"(","content":"`)" + symbols[i] + "`\"}\n";
  }
  return store;
}

// The lines in which two files differ, a few at most.
void expectSameLines(const std::string& real, const std::string& standIn, const std::string& what) {
  if (real == standIn) return;
  std::vector<std::string> a, b;
  for (const auto* text : {&real, &standIn}) {
    auto& lines = text == &real ? a : b;
    for (size_t start = 0; start < text->size();) {
      size_t end = text->find('\n', start);
      lines.push_back(text->substr(start, end - start));
      start = end == std::string::npos ? text->size() : end + 1;
    }
  }
  int shown = 0;
  for (size_t i = 0; i < std::max(a.size(), b.size()) && shown < 5; ++i) {
    const std::string x = i < a.size() ? a[i] : "<none>";
    const std::string y = i < b.size() ? b[i] : "<none>";
    if (x == y) continue;
    ADD_FAILURE() << what << " line " << i + 1 << "\n  combined:  " << x << "\n  one each:  " << y;
    ++shown;
  }
  if (shown == 0) ADD_FAILURE() << what << " differs";
}

// Runs both and checks: the same files; the stand-in saw only one-identifier
// argument lists, one per distinct identifier; the real run combined where
// the release is proven. Returns the real run's outputs.
struct Differential {
  Outputs real;
  Launches launches;
  size_t standInLaunches = 0;
};
Differential compareRuns(const RunPlan& plan, const RealRg& rg, size_t distinctSymbols) {
  Differential d;
  RunPlan realPlan = plan;
  realPlan.path = rg.path.substr(0, rg.path.rfind('/')) + ":/bin";
  d.real = runOnce(realPlan, "real", &d.launches, rg.path);

  const std::string log = plan.dir + "/standin/log";
  unlink(log.c_str());
  makeDirs(plan.dir + "/standin");
  chmod((plan.dir + "/standin").c_str(), 0777);
  makeStandIn(plan.dir + "/standin/bin", log, rg.path);
  RunPlan standInPlan = plan;
  standInPlan.path = plan.dir + "/standin/bin:/bin";
  Outputs standIn = runOnce(standInPlan, "standin", nullptr, rg.path);

  EXPECT_EQ(d.real.status, 0);
  EXPECT_EQ(standIn.status, 0);
  expectSameLines(d.real.active, standIn.active, "active file");
  expectSameLines(d.real.audit, standIn.audit, "audit file");

  std::vector<std::vector<std::string>> calls = standInCalls(log);
  d.standInLaunches = calls.size();
  EXPECT_EQ(calls.size(), distinctSymbols);
  std::set<std::string> seen;
  const std::string rootArg = plan.root.starts_with('-') ? "./" + plan.root : plan.root;
  for (const std::vector<std::string>& argv : calls) {
    EXPECT_EQ(argv.size(), 13u);
    if (argv.size() != 13) continue;
    const std::vector<std::string> fixed = {plan.dir + "/standin/bin/rg", "--files-with-matches", "--fixed-strings",
                                            "--max-count", "1", "-g", "!.git/**", "-g", "!.tovik/**", "-g",
                                            "!node_modules/**"};
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 11), fixed);
    EXPECT_TRUE(seen.insert(argv[11]).second) << "searched twice: " << argv[11];
    EXPECT_EQ(argv[12], rootArg);
  }
  if (d.launches.traced && rg.proven) {
    EXPECT_EQ(d.launches.combined, 1) << "the real run did not combine once";
  }
  return d;
}

// How many entries came out found and how many missing: the comparison
// must see both.
std::pair<int, int> foundAndMissing(const Outputs& o) {
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  return {count(o.active, "symbol_anchor_match"), count(o.active, "missing_symbol_anchor")};
}

// The answer the store's entry for `symbol` got in `o` (one entry per
// identifier, as storeOf writes).
bool foundIn(const Outputs& o, const std::string& symbol) {
  const std::string head = "\"symbols\":[\"" + symbol + "\"]";
  size_t at = o.active.find(head);
  if (at == std::string::npos) return false;
  size_t lineEnd = o.active.find('\n', at);
  return o.active.substr(at, lineEnd - at).find("symbol_anchor_match") != std::string::npos;
}

void plant(const std::string& path, const std::string& content) {
  makeDirs(path.substr(0, path.rfind('/')));
  writeFile(path, content);
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// The tree of pitfalls under `root`, with what the one-identifier search answers
// for each identifier (the comparison is the judge; these say what the case
// is about).
std::map<std::string, bool> plantPitfalls(const std::string& dir, const std::string& root) {
  std::map<std::string, bool> expect;
  auto at = [&](const std::string& rel) { return root + "/" + rel; };
  // Identifiers inside and across one another: "xfooba" and "foobar" in
  // "xfoobar", the six-letter windows of the alphabet in one word.
  plant(at("src/overlap.py"), "x = xfoobar + load_index_rows\nabcdefghijklmnop\n");
  for (const char* s : {"xfooba", "foobar", "load_index", "index_rows"}) expect[s] = true;
  expect["oob_never"] = false;
  const std::string letters = "abcdefghijklmnop";
  for (size_t i = 0; i + 6 <= letters.size(); ++i) expect[letters.substr(i, 6)] = true;
  // NUL bytes: before the match, after it in the same 64 KiB buffer, on the
  // match's own line. (After it in a later buffer: the sweep below. Beside
  // the long line of this tree that case has no fixed answer: see there.)
  plant(at("bin/before.dat"), std::string("\0", 1) + "\nnul_before_match\n");
  plant(at("bin/same.dat"), "nul_after_same_buffer\n" + std::string(1000, 'x') + std::string("\0", 1));
  plant(at("bin/line.dat"), "nul_on_match_line " + std::string("\0", 1) + "\n");
  expect["nul_before_match"] = false;
  expect["nul_after_same_buffer"] = false;
  expect["nul_on_match_line"] = false;
  // UTF-16 with a byte-order mark is read as text; without one it is binary.
  plant(at("docs/utf16.txt"), "\xff\xfe" + utf16le("see utf_sixteen_name here\n"));
  plant(at("docs/utf16_nobom.txt"), utf16le("see utf_nobom_name here\n"));
  expect["utf_sixteen_name"] = true;
  expect["utf_nobom_name"] = false;
  // A line of more than 1 MB; CRLF and no final line feed; invalid UTF-8.
  plant(at("data/long.txt"), std::string(600000, 'z') + " long_line_middle " + std::string(600000, 'z') +
                                 " long_line_end\n");
  plant(at("src/crlf.txt"), "crlf_first_line\r\nmiddle\r\ncrlf_last_no_newline");
  plant(at("src/latin.txt"), "caf\xe9 invalid_utf_around\xff\xfe\n");
  for (const char* s : {"long_line_middle", "long_line_end", "crlf_first_line", "crlf_last_no_newline",
                        "invalid_utf_around"}) {
    expect[s] = true;
  }
  // Hidden files and folders; a repository with its ignore files.
  plant(at(".hidden_file.py"), "hidden_file_name\n");
  plant(at(".hidden_dir/x.py"), "hidden_dir_name\n");
  plant(at(".git/config"), "git_config_name\n");
  plant(at(".gitignore"), "ignored_dir/\n");
  plant(at("ignored_dir/a.py"), "gitignored_name\n");
  plant(at(".ignore"), "dot_ignored.py\n");
  plant(at("src/dot_ignored.py"), "dot_ignore_name\n");
  plant(at(".rgignore"), "rg_ignored.py\n");
  plant(at("src/rg_ignored.py"), "rg_ignore_name\n");
  for (const char* s : {"hidden_file_name", "hidden_dir_name", "git_config_name", "gitignored_name",
                        "dot_ignore_name", "rg_ignore_name"}) {
    expect[s] = false;
  }
  // The three excluded folders, at the top and nested. The globs hold for
  // paths as rg walks them from where it runs: node_modules at the top is
  // left out only when the root is the working directory, a nested one
  // never; .tovik and .git are hidden anyway.
  plant(at("node_modules/a.js"), "node_modules_top\n");
  plant(at("sub/node_modules/b.js"), "node_modules_nested\n");
  plant(at(".tovik/n.md"), "tovik_top\n");
  plant(at("sub/.tovik/n.md"), "tovik_nested\n");
  plant(at("sub/.git/x"), "git_nested_name\n");
  for (const char* s : {"node_modules_top", "tovik_top", "tovik_nested", "git_nested_name"}) expect[s] = false;
  expect["node_modules_nested"] = true;
  // A link to a file outside the tree is not followed.
  plant(dir + "/outside/ext.py", "linked_outside_name\n");
  makeDirs(at("src"));
  symlink((dir + "/outside/ext.py").c_str(), at("src/link.py").c_str());
  expect["linked_outside_name"] = false;
  // Identifiers against what ends a word for the tool's search: capitals, a
  // non-ASCII letter, digits; one inside a word of 200,000 letters.
  plant(at("src/words.txt"), "QuuxFrobnicateWidget caf\xc3\xa9" "babe_glued x9_digits_9\n" + std::string(100000, 'q') +
                                 "streamed_run_inside" + std::string(100000, 'q') + "\n");
  for (const char* s : {"robnicate", "babe_glued", "x9_digits_9", "streamed_run_inside"}) expect[s] = true;
  for (const char* s : {"frobnicate", "quuxfrob", "fbabe_glued"}) expect[s] = false;
  // Plain cases.
  plant(at("src/app.py"), "def plain_found_name():\n    pass\n");
  expect["plain_found_name"] = true;
  expect["never_written_name"] = false;
  return expect;
}

TEST(CombinedSearch, PitfallTreeGivesTheSameAnswers) {
  const RealRg rg = realRg();
  if (rg.path.empty()) GTEST_SKIP() << "rg is not on PATH";
  struct Place {
    const char* name;
    std::string folder;  // where the tree is, in the test directory
    std::string root;    // relative to the test directory, or absolute when it begins with "/"
    std::string cwd;     // relative to the test directory
  };
  const Place places[] = {
      {"root below the working directory", "proj", "proj", ""},
      {"root is the working directory", "proj", ".", "proj"},
      {"absolute root", "proj", "<dir>/proj", ""},
      {"root beginning with a dash", "-proj", "-proj", ""},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    TempDir dir;
    const std::map<std::string, bool> expect = plantPitfalls(dir.path(), dir.file(p.folder));
    std::vector<std::string> symbols;
    for (const auto& [s, found] : expect) symbols.push_back(s);
    writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));
    std::string root = p.root;
    replaceAll(root, "<dir>", dir.path());
    Differential d = compareRuns({dir.path(), root, p.cwd.empty() ? dir.path() : dir.file(p.cwd), ""}, rg,
                                 symbols.size());
    for (const auto& [s, found] : expect) {
      if (p.root == "." || s != "node_modules_top") {
        EXPECT_EQ(foundIn(d.real, s), found) << s;
      }
    }
    if (d.launches.traced && rg.proven) {
      // One search answered everything.
      EXPECT_EQ(d.launches.combined, 1);
      EXPECT_EQ(d.launches.rg, 1);
    }
  }
}

// NUL bytes against matches, at and around ripgrep's buffer boundaries: a
// file is read in 64 KiB blocks (less the partial line carried over from
// the block before), and a NUL byte ends the search of the file as soon as
// the block holding it is read, so a match counts only when it lies in an
// earlier block. One file and one identifier per case.
//
// A worker thread of rg keeps its buffer from file to file, and a line
// longer than the buffer grows it for good: after such a line, the blocks of
// the thread's next files are larger, and where the NUL falls against them
// depends on which thread took which file before. The one-identifier search
// itself then answers differently from run to run. So lines below 64 KiB
// share one tree, and each case with longer lines has a tree of its own.
std::string sweepFile(const std::string& name, size_t lineLength, size_t match, long nul) {
  std::string content;
  while (content.size() < std::max<size_t>(match, nul > 0 ? static_cast<size_t>(nul) : 0) + 2 * lineLength) {
    content += std::string(lineLength - 1, 'q') + "\n";
  }
  content.replace(match, name.size(), name);
  if (nul == 0) {
    if (match > 0) content[match - 1] = '\0';  // just before the match
  } else if (nul == 1) {
    content[match + name.size() + 1] = '\0';  // just after it
  } else if (nul > 0 && (static_cast<size_t>(nul) < match || static_cast<size_t>(nul) >= match + name.size())) {
    content[static_cast<size_t>(nul)] = '\0';
  }
  return content;
}

// What ripgrep's one-identifier search answers for one file, by its block
// rule, for a file read into a fresh buffer of `blockSize` bytes. The first
// read takes 3 bytes (the byte-order-mark check); each further read fills
// the buffer behind the partial line carried over, and reads go on until
// the bytes just read hold a line feed (a full buffer grows by twice its
// size). The complete lines read so far are then searched. A read that
// brings a NUL byte ends the search before anything it brought is searched.
// The sweep checks this model against the release under test.
bool blockRuleFinds(const std::string& content, const std::string& symbol, size_t blockSize) {
  size_t capacity = blockSize;
  size_t start = 0;  // the first byte in the buffer: the partial line carried over
  size_t end = 0;    // one past the last byte read
  bool first = true;
  for (;;) {
    size_t searchedEnd = std::string::npos;
    while (searchedEnd == std::string::npos) {
      if (end - start == capacity) capacity *= 3;
      size_t want = capacity - (end - start);
      if (first) want = std::min<size_t>(want, 3);
      first = false;
      const size_t got = std::min(want, content.size() - end);
      if (got == 0) {
        searchedEnd = end;
        break;
      }
      const std::string_view bytes(content.data() + end, got);
      if (bytes.find('\0') != std::string_view::npos) return false;
      end += got;
      if (size_t feed = bytes.rfind('\n'); feed != std::string_view::npos) searchedEnd = end - got + feed + 1;
    }
    if (std::string_view(content).substr(start, searchedEnd - start).find(symbol) != std::string_view::npos) {
      return true;
    }
    if (searchedEnd == end && end == content.size()) return false;
    start = searchedEnd;
  }
}

// The block size of every proven release (DESIGN.md: what differs between
// the releases).
constexpr size_t kRipgrepBlock = 65536;

TEST(CombinedSearch, NulSweepAgrees) {
  const RealRg rg = realRg();
  if (rg.path.empty()) GTEST_SKIP() << "rg is not on PATH";
  const size_t matches[] = {0, 65500, 65530, 65540, 131000};
  const long nuls[] = {-1, 0, 1, 65535, 65536, 65600, 131072, 140000};
  int found = 0;
  int missing = 0;
  int n = 0;
  auto name = [&] {
    char text[32];
    snprintf(text, sizeof text, "sweep_case_%03d_id", n++);
    return std::string(text);
  };
  {
    SCOPED_TRACE("short lines, one tree");
    TempDir dir;
    std::vector<std::string> symbols;
    for (size_t lineLength : {40, 5000, 30000}) {
      for (size_t match : matches) {
        for (long nul : nuls) {
          symbols.push_back(name());
          plant(dir.file("proj/" + symbols.back() + ".txt"), sweepFile(symbols.back(), lineLength, match, nul));
        }
      }
    }
    writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));
    Differential d = compareRuns({dir.path(), "proj", dir.path(), ""}, rg, symbols.size());
    for (const std::string& s : symbols) {
      EXPECT_EQ(foundIn(d.real, s), blockRuleFinds(readFile(dir.file("proj/" + s + ".txt")), s, kRipgrepBlock)) << s;
    }
    auto [f, m] = foundAndMissing(d.real);
    found += f;
    missing += m;
  }
  // Each tree costs two runs of the tool: the longest lines get a few cases.
  struct Long {
    size_t lineLength;
    std::vector<size_t> matches;
    std::vector<long> nuls;
  };
  std::vector<Long> longLines = {{70000, {std::begin(matches), std::end(matches)}, {std::begin(nuls), std::end(nuls)}},
                                 {1100000, {0, 65540}, {-1, 65536, 140000}}};
  if (kUnderSanitizers) longLines = {{70000, {0, 65540}, {-1, 1, 65536, 140000}}};
  for (const Long& l : longLines) {
    const size_t lineLength = l.lineLength;
    for (size_t match : l.matches) {
      for (long nul : l.nuls) {
        SCOPED_TRACE("line length " + std::to_string(lineLength) + ", match at " + std::to_string(match) +
                     ", NUL " + std::to_string(nul));
        TempDir dir;
        const std::vector<std::string> symbols = {name(), "sweep_absent_one", "sweep_absent_two"};
        plant(dir.file("proj/case.txt"), sweepFile(symbols[0], lineLength, match, nul));
        writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));
        Differential d = compareRuns({dir.path(), "proj", dir.path(), ""}, rg, symbols.size());
        EXPECT_EQ(foundIn(d.real, symbols[0]),
                  blockRuleFinds(readFile(dir.file("proj/case.txt")), symbols[0], kRipgrepBlock));
        found += foundIn(d.real, symbols[0]);
        missing += !foundIn(d.real, symbols[0]);
      }
    }
  }
  EXPECT_GT(found, 30);
  EXPECT_GT(missing, 30);
}

// Stores and trees from the benchmark's generator: overlapping identifiers,
// vendored, hidden, ignored and binary files.
TEST(CombinedSearch, GeneratedStoresAgree) {
  const RealRg rg = realRg();
  if (rg.path.empty()) GTEST_SKIP() << "rg is not on PATH";
  const std::string python = programPath("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not on PATH";
  for (int seed : {1, 2}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    Command gen;
    gen.argv = {python, std::string(KS_SOURCE_DIR) + "/bench/generate.py", "--mode", "symbols", "--symbols", "100",
                "--tree-files", "100", "--seed", std::to_string(seed), dir.file("gen")};
    ASSERT_EQ(runCommand(gen).code, 0);
    // Every identifier of the store is searched (no entry names a file):
    // first the store as generated, then one entry per identifier, to see
    // each answer.
    std::vector<std::string> symbols;
    const std::string store = readFile(dir.file("gen/knowledge.jsonl"));
    const std::regex named("`([a-z_][a-z0-9_]{2,})`|\\b([a-z_][a-z0-9_]{2,})\\(");
    for (auto m = std::sregex_iterator(store.begin(), store.end(), named); m != std::sregex_iterator(); ++m) {
      symbols.push_back((*m)[1].matched ? (*m)[1].str() : (*m)[2].str());
    }
    ASSERT_EQ(std::set<std::string>(symbols.begin(), symbols.end()).size(), 100u);
    if (seed == 1) {
      writeFile(dir.file("knowledge.jsonl"), store);
      compareRuns({dir.path(), "gen/project", dir.path(), ""}, rg, symbols.size());
    }
    writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));
    Differential d = compareRuns({dir.path(), "gen/project", dir.path(), ""}, rg, symbols.size());
    auto [found, missing] = foundAndMissing(d.real);
    EXPECT_GT(found, 20);
    EXPECT_GT(missing, 20);
  }
}

// An unreadable folder makes every one-identifier search end with an error, so
// every identifier counts as missing, even those found elsewhere. The
// combined search meets the error too, and its message (a folder it could
// not list) tells that every search meets it: nothing else is launched.
TEST(CombinedSearch, UnreadableFolderMakesEverythingMissing) {
  const RealRg rg = realRg();
  if (rg.path.empty()) GTEST_SKIP() << "rg is not on PATH";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  plant(dir.file("proj/src/a.py"), "alpha_name beta_name\n");
  plant(dir.file("proj/zz/b.py"), "gamma_name\n");
  plant(dir.file("proj/locked/c.py"), "delta_name\n");
  ASSERT_EQ(chmod(dir.file("proj/locked").c_str(), 0), 0);
  const std::vector<std::string> symbols = {"alpha_name", "beta_name", "gamma_name", "delta_name", "no_such_name"};
  writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));
  Differential d = compareRuns({dir.path(), "proj", dir.path(), "", {}, kNobody}, rg, symbols.size());
  auto [found, missing] = foundAndMissing(d.real);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(missing, 5);
  if (d.launches.traced && rg.proven) {
    EXPECT_EQ(d.launches.combined, 1);
    EXPECT_EQ(d.launches.rg, 1);
  }
  chmod(dir.file("proj/locked").c_str(), 0755);
}

// When the tool keeps to the one-identifier searches with the real rg: the
// variable KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES set and not empty, a ripgrep
// configuration file named, fewer than three identifiers, a root that is no
// directory. The answers are the same; strace shows the launches.
TEST(CombinedSearch, WhenTheSearchesStaySeparate) {
  const RealRg rg = realRg();
  if (rg.path.empty() || !rg.proven) GTEST_SKIP() << "no rg that the tool trusts on PATH";
  if (programPath("strace").empty() || underLauncher()) GTEST_SKIP() << "needs strace and a native run";
  struct Case {
    const char* name;
    std::vector<std::string> env;
    size_t symbols;
    bool fileRoot;
    bool combined;
  };
  const Case cases[] = {
      {"plain", {}, 4, false, true},
      {"separate searches asked for", {"KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES=1"}, 4, false, false},
      {"separate searches variable empty", {"KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES="}, 4, false, true},
      {"configuration file", {"RIPGREP_CONFIG_PATH=<dir>/rgrc"}, 4, false, false},
      {"configuration variable empty", {"RIPGREP_CONFIG_PATH="}, 4, false, true},
      {"two identifiers", {}, 2, false, false},
      {"three identifiers", {}, 3, false, true},
      {"root is a file", {}, 4, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    plant(dir.file("proj/a.py"), "first_name third_name\n");
    // The configuration makes every search ignore letter case.
    writeFile(dir.file("rgrc"), "--ignore-case\n");
    plant(dir.file("proj/b.py"), "SECOND_NAME\n");
    std::vector<std::string> symbols = {"first_name", "second_name", "third_name", "fourth_name"};
    symbols.resize(c.symbols);
    writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));
    std::vector<std::string> env = c.env;
    for (std::string& e : env) replaceAll(e, "<dir>", dir.path());
    RunPlan plan{dir.path(), c.fileRoot ? "proj/a.py" : "proj", dir.path(), "", env};
    Launches launches;
    plan.path = rg.path.substr(0, rg.path.rfind('/')) + ":/bin";
    Outputs real = runOnce(plan, "real", &launches, rg.path);
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(launches.combined, c.combined ? 1 : 0);
    EXPECT_EQ(launches.rg, c.combined ? 1 : static_cast<int>(c.symbols));
    if (c.symbols > 1) {
      // The configuration's --ignore-case finds SECOND_NAME; the combined
      // search would not have.
      const bool configured = !c.env.empty() && c.env[0].starts_with("RIPGREP_CONFIG_PATH=<");
      EXPECT_EQ(foundIn(real, "second_name"), configured && !c.fileRoot);
    }
  }
}

// A combined search that cannot be started leaves the identifiers to the
// one-identifier searches, whose first start fails as it always has: the run ends
// with the message naming the first identifier. The program is a copy of
// the real rg marked for another machine.
TEST(CombinedSearch, RgThatCannotStartEndsTheRunAsBefore) {
  const RealRg rg = realRg();
  if (rg.path.empty() || !rg.proven) GTEST_SKIP() << "no rg that the tool trusts on PATH";
  if (underLauncher()) GTEST_SKIP() << "qemu-user reports a failed exec as exit status 127";
  TempDir dir;
  std::string image = readFile(rg.path);
  ASSERT_GT(image.size(), 20u);
  image[18] = '\x7f';  // e_machine: no machine this runs on
  image[19] = '\x7f';
  makeDirs(dir.file("bin"));
  writeProgram(dir.file("bin/rg"), image);
  plant(dir.file("proj/a.py"), "first_name\n");
  writeFile(dir.file("knowledge.jsonl"), storeOf({"first_name", "second_name", "third_name"}));
  writeFile(dir.file("active.jsonl"), "old\n");
  ToolRun run = runTool({{"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file", dir.file("active.jsonl"),
                          "-audit-file", dir.file("audit.jsonl"), "-project-root", "proj"},
                         dir.path(),
                         dir.file("bin")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "run rg for symbol \"first_name\": start " + dir.file("bin/rg") + ": " + std::strerror(ENOEXEC) +
                         "\n");
  EXPECT_EQ(readFile(dir.file("active.jsonl")), "old\n");
  EXPECT_FALSE(pathExists(dir.file("audit.jsonl")));
}

}  // namespace
}  // namespace ks::testing
