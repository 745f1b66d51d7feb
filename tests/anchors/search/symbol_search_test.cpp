/*
 * Runs symbol searches against a scripted rg that is first on PATH, and at the end against the
 * real one. The script's exit status stands for the search result, and the files it writes show
 * which arguments it got and how often it ran. Each test makes its own searcher for a root, asks
 * it for identifiers, and checks both the answer and the cache, since a cached answer must prevent
 * a second launch. Afterwards no child process may be left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "anchors/search/symbol_search.h"
#include "test_util.h"

namespace ks {
namespace {

using testing::ScopedChdir;
using testing::ScopedEnv;
using testing::TempDir;
using testing::readFile;
using testing::writeFile;

// The mode makes the file executable. A failed ASSERT leaves only this helper, not the calling
// test.
void writeProgram(const std::string& path, const std::string& text) {
  writeFile(path, text);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
}

// Must stand before the fixture: from there on the plain name SymbolSearch means the fixture in
// this namespace, not the class under test. For the same reason the tests take the result with
// auto.
SymbolSearch withRoot(const std::string& root) { return SymbolSearch(root); }

// A stand-in for rg in bin/ of a temporary directory, first on PATH. It
// records its arguments and each identifier it is asked for, and answers by
// the identifier: "found_*" exits 0, "missing_*" exits 1, anything else 2.
class SymbolSearch : public ::testing::Test {
 protected:
  // The identifier is the eleventh argument: four for the options up to the count, six for the
  // three -g pairs, then the identifier and the root. "args" is overwritten at each launch and so
  // shows the last one, while "calls" gains a line per launch.
  void SetUp() override {
    ASSERT_EQ(mkdir(bin().c_str(), 0755), 0);
    writeProgram(rg(),
                 "#!/bin/sh\n"
                 "printf '%s\\n' \"$0\" \"$@\" > '" + dir.file("args") + "'\n"
                 "printf '%s\\n' \"${11}\" >> '" + dir.file("calls") + "'\n"
                 "case \"${11}\" in\n"
                 "  found_*) exit 0 ;;\n"
                 "  missing_*) exit 1 ;;\n"
                 "  *) exit 2 ;;\n"
                 "esac\n");
  }
  // waitpid fails with ECHILD only when the process has no children at all. A result of 0 would
  // mean one still running, and a positive one a finished child that nobody had waited for.
  void TearDown() override { EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD); }

  std::string bin() const { return dir.file("bin"); }
  std::string rg() const { return dir.file("bin/rg"); }
  std::string calls() const { return readFile(dir.file("calls")); }

  // Declared before path, whose initializer calls bin() and so needs dir to exist already.
  TempDir dir;
  ScopedEnv path{"PATH", bin().c_str()};
};

TEST_F(SymbolSearch, LaunchesRgWithTheFixedArguments) {
  struct Case {
    std::string root;
    std::string passed;
  };
  // A root that begins with "-" would be read as an option.
  const Case cases[] = {
      {"/w/proj", "/w/proj"},
      {"rel/proj", "rel/proj"},
      {"../proj", "../proj"},
      {"-proj", "./-proj"},
      {"--files", "./--files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    auto s = withRoot(c.root);
    ASSERT_TRUE(s.symbolExists("found_Name_1"));
    // The first recorded line is $0, the path rg was launched by, so this also checks that it was
    // found in bin/.
    EXPECT_EQ(readFile(dir.file("args")), rg() +
                                              "\n--files-with-matches\n--fixed-strings\n--max-count\n1\n"
                                              "-g\n!.git/**\n-g\n!.tovik/**\n-g\n!node_modules/**\n"
                                              "found_Name_1\n" +
                                              c.passed + "\n");
  }
}

TEST_F(SymbolSearch, ExitStatusZeroAloneMeansFound) {
  auto s = withRoot(dir.path());
  const std::pair<const char*, bool> cases[] = {{"found_a", true}, {"missing_a", false}, {"other_a", false}};
  for (auto [symbol, want] : cases) {
    SCOPED_TRACE(symbol);
    auto r = s.symbolExists(symbol);
    // Tests that there is an answer rather than an error; the answer itself is *r. Exit status 2
    // is thus a plain "not found" here, and is cached like status 1.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, want);
    EXPECT_EQ(s.symbolCache().at(symbol), want);
  }
}

TEST_F(SymbolSearch, SearchesEachIdentifierOnce) {
  auto s = withRoot(dir.path());
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(s.symbolExists("found_a"), true);
    EXPECT_EQ(s.symbolExists("missing_a"), false);
    EXPECT_EQ(s.symbolExists("Found_a"), false);  // letter case makes a new identifier
  }
  // Two rounds of three questions leave three lines, so the second round was answered from the
  // cache. "Found_a" matches neither pattern of the script and exits 2, hence false.
  EXPECT_EQ(calls(), "found_a\nmissing_a\nFound_a\n");
  EXPECT_EQ(s.symbolCache().size(), 3u);
}

TEST_F(SymbolSearch, NoRootLaunchesNothingAndCachesNothing) {
  auto s = withRoot("");
  EXPECT_EQ(s.symbolExists("found_a"), false);
  EXPECT_TRUE(s.symbolCache().empty());
  EXPECT_EQ(calls(), "");
}

TEST_F(SymbolSearch, RgMissingFromPathIsNotFoundAndCached) {
  ASSERT_EQ(mkdir(dir.file("empty").c_str(), 0755), 0);
  path.set(dir.file("empty").c_str());
  auto s = withRoot(dir.path());
  EXPECT_EQ(s.symbolExists("found_a"), false);
  EXPECT_EQ(s.symbolCache().at("found_a"), false);

  // PATH is read again for the next identifier, not for a cached one.
  path.set(bin().c_str());
  // Still false although rg could now be started: the earlier answer stays for the life of the
  // searcher. Only "found_b" reaches the script.
  EXPECT_EQ(s.symbolExists("found_a"), false);
  EXPECT_EQ(s.symbolExists("found_b"), true);
  EXPECT_EQ(calls(), "found_b\n");
}

TEST_F(SymbolSearch, RgReachableOnlyThroughARelativeElementCountsAsMissing) {
  // With bin/ as working directory, every relative or empty element below leads to a directory
  // that does hold rg, so a false answer comes from how the element is treated and not from a
  // missing program.
  ScopedChdir cwd(bin());
  // Gives ":" followed by the absolute bin/. The empty element comes first and means the working
  // directory, so the rg found there settles the matter and the absolute element behind it does
  // not help.
  std::string emptyThenBin = ":";
  emptyThenBin.append(bin());
  const std::optional<std::string> paths[] = {std::nullopt, "", ":", ".", "./", "../bin", emptyThenBin};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.value_or("<unset>"));
    // A null pointer stands for PATH being unset, as opposed to set but empty.
    path.set(p ? p->c_str() : nullptr);
    auto s = withRoot(dir.path());
    EXPECT_EQ(s.symbolExists("found_a"), false);
    EXPECT_EQ(s.symbolCache().at("found_a"), false);
  }
  EXPECT_EQ(calls(), "");
}

TEST_F(SymbolSearch, RgThatCannotStartIsAnErrorAndNotCached) {
  struct Case {
    std::string content;
    int err;
  };
  // The kernel reports ENOENT for a script whose interpreter does not exist, although the script
  // itself does, and ENOEXEC for a file of no known executable format.
  const Case cases[] = {{"#!/nonexistent/interpreter\n", ENOENT}, {"\x7f\x01garbage\n", ENOEXEC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    writeProgram(rg(), c.content);
    auto s = withRoot(dir.path());
    // A cached failure would turn the second attempt into a plain false, so both must give the
    // error.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto r = s.symbolExists("foo_bar");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "run rg for symbol \"foo_bar\": start " + rg() + ": " + std::strerror(c.err));
      ASSERT_NE(r.error().cause(), nullptr);
      // The outer message is the cause's message with the identifier put before it.
      EXPECT_EQ(r.error().cause()->message(), "start " + rg() + ": " + std::strerror(c.err));
      EXPECT_TRUE(s.symbolCache().empty());
    }
  }
}

TEST_F(SymbolSearch, SearchStillRunningAtTheLimitIsNotFound) {
  // exec makes sleep the launched process itself, so ending that process leaves no sleeping child
  // of a shell behind.
  writeProgram(rg(), "#!/bin/sh\nexec /bin/sleep 30\n");  // PATH holds only bin/
  auto s = withRoot(dir.path());
  EXPECT_EQ(s.symbolExists("found_a"), false);
  EXPECT_EQ(s.symbolCache().at("found_a"), false);
}

// The real program on a small tree.
TEST(SymbolSearchWithRg, FindsLiteralTextOutsideExcludedDirectories) {
  if (access("/usr/bin/rg", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/rg";
  ScopedEnv path("PATH", "/usr/bin");
  TempDir t;
  // Parents come before their children, since mkdir makes one level at a time.
  for (const char* d : {"-proj", "-proj/src", "-proj/node_modules", "-proj/node_modules/pkg", "-proj/.git",
                        "-proj/.tovik"}) {
    ASSERT_EQ(mkdir(t.file(d).c_str(), 0755), 0);
  }
  writeFile(t.file("-proj/src/a.txt"), "calls alpha_symbol(x) and a.b*c\n");
  writeFile(t.file("-proj/node_modules/pkg/b.js"), "beta_symbol\n");
  writeFile(t.file("-proj/.git/config"), "gamma_symbol\n");
  writeFile(t.file("-proj/.tovik/notes"), "delta_symbol\n");

  struct Case {
    const char* symbol;
    bool found;
  };
  // "a.b*c" is found only as literal text: read as a pattern it would want "c" right after the run
  // of "b", where the file has "*". "alpha_symbol" is followed by "(", and "ALPHA_SYMBOL" shows
  // that letter case counts.
  const Case common[] = {
      {"alpha_symbol", true},  {"a.b*c", true},          {"a_b_c", false},         {"ALPHA_SYMBOL", false},
      {"gamma_symbol", false}, {"delta_symbol", false}, {"epsilon_symbol", false},
  };
  auto check = [&](const std::string& root, std::vector<Case> cases) {
    auto s = withRoot(root);
    for (const Case& c : cases) {
      SCOPED_TRACE(root + " " + c.symbol);
      auto r = s.symbolExists(c.symbol);
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.found);
    }
  };
  {
    ScopedChdir cwd(t.path());
    check(t.file("-proj"), {std::begin(common), std::end(common)});
    check("-proj", {std::begin(common), std::end(common)});
    // A root that does not exist gives "not found", not an error.
    check(t.file("no-such-dir"), {{"alpha_symbol", false}});
  }
  {
    // rg anchors "node_modules/**" at its working directory, so the
    // exclusion shows when the tool runs from the project root.
    ScopedChdir cwd(t.file("-proj"));
    std::vector<Case> cases(std::begin(common), std::end(common));
    cases.push_back({"beta_symbol", false});
    check(".", cases);
  }
  EXPECT_TRUE(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
}

}  // namespace
}  // namespace ks
