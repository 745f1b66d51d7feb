// The shell completions in completions/: each offers exactly the options the
// tool lists, and bash's (run here for real) completes option names, file
// names and folder names where the tool expects them.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_util.h"

namespace ks::testing {
namespace {

const std::string kCompletions = std::string(KS_SOURCE_DIR) + "/completions/";

// Runs `script` with /bin/sh in `dir`; standard output, and the exit status
// (-1 when the shell did not exit normally).
std::pair<std::string, int> shellRun(const std::string& dir, const std::string& script) {
  std::string command = "cd '" + dir + "' && " + script;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = pclose(pipe);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

bool haveShell(const std::string& name) {
  return shellRun("/", "command -v " + name + " >/dev/null 2>&1").second == 0;
}

// Every match of the first group of `pattern` in `text`.
std::set<std::string> allMatches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The option names of the tool's usage listing, with one hyphen, plus -h and
// --version.
std::set<std::string> toolOptions() {
  ToolRun run = runTool({{"-h"}, "", "/usr/bin:/bin"});
  EXPECT_EQ(run.status, 0);
  std::set<std::string> names = allMatches(run.err, "\n  (-[a-z-]+) string\n");
  EXPECT_EQ(names.size(), 5u) << run.err;
  names.insert("-h");
  names.insert("--version");
  return names;
}

TEST(Completions, OfferExactlyTheToolsOptions) {
  const std::set<std::string> expected = toolOptions();
  std::string bash = readFile(kCompletions + "knowledge-sanitize.bash");
  std::smatch line;
  ASSERT_TRUE(std::regex_search(bash, line, std::regex("local options=\"([^\"]*)\"")));
  EXPECT_EQ(allMatches(line[1].str(), "(-?-[a-z-]+)"), expected) << "bash";

  std::string zsh = readFile(kCompletions + "_knowledge-sanitize");
  EXPECT_EQ(allMatches(zsh, "'(?:\\(- \\*\\))?(-?-[a-z-]+)\\["), expected) << "zsh";

  std::string fish = readFile(kCompletions + "knowledge-sanitize.fish");
  std::set<std::string> fishNames;
  for (const std::string& n : allMatches(fish, " -o ([a-z-]+)")) fishNames.insert("-" + n);
  for (const std::string& n : allMatches(fish, " -s ([a-z])")) fishNames.insert("-" + n);
  for (const std::string& n : allMatches(fish, " -l ([a-z-]+)")) fishNames.insert("--" + n);
  EXPECT_EQ(fishNames, expected) << "fish";
}

TEST(Completions, BashCompletesOptionsFilesAndFolders) {
  TempDir dir;
  makeDirs(dir.file("src"));
  makeDirs(dir.file("store"));
  writeFile(dir.file("store/knowledge.jsonl"), "");
  writeFile(dir.file("store/knowledge.audit.jsonl"), "");
  writeFile(dir.file("notes.txt"), "");
  // The words of the command line; the last one is completed. Each reply is
  // printed in brackets, in the order bash got it.
  struct Case {
    std::string words;
    std::string replies;
  } cases[] = {
      {"knowledge-sanitize -k", "[-knowledge-file]"},
      {"knowledge-sanitize -a", "[-archive-file][-active-file][-audit-file]"},
      {"knowledge-sanitize --p", "[--project-root]"},
      {"knowledge-sanitize --v", "[--version]"},
      {"knowledge-sanitize ''",
       "[-knowledge-file][-archive-file][-active-file][-audit-file][-project-root][-h][--version]"},
      {"knowledge-sanitize -knowledge-file store/k", "[store/knowledge.audit.jsonl][store/knowledge.jsonl]"},
      {"knowledge-sanitize --audit-file n", "[notes.txt]"},
      {"knowledge-sanitize -active-file = n", "[notes.txt]"},
      {"knowledge-sanitize -project-root s", "[src][store]"},
      {"knowledge-sanitize -project-root n", ""},
      {"knowledge-sanitize -- -k", ""},
      {"knowledge-sanitize word", ""},
  };
  for (const Case& c : cases) {
    std::string script =
        "LC_ALL=C bash -c '. \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
        "_knowledge_sanitize; for r in \"${COMPREPLY[@]}\"; do printf \"[%s]\" \"$r\"; done' '" +
        kCompletions + "knowledge-sanitize.bash' " + c.words;
    auto [out, status] = shellRun(dir.path(), script);
    EXPECT_EQ(status, 0) << c.words;
    EXPECT_EQ(out, c.replies) << c.words;
  }
}

TEST(Completions, ZshAndFishParse) {
  bool ran = false;
  if (haveShell("zsh")) {
    EXPECT_EQ(shellRun("/", "zsh -n '" + kCompletions + "_knowledge-sanitize'").second, 0);
    ran = true;
  }
  if (haveShell("fish")) {
    EXPECT_EQ(shellRun("/", "fish -n '" + kCompletions + "knowledge-sanitize.fish'").second, 0);
    auto [out, status] =
        shellRun("/", "fish -c 'source $argv[1]; complete -C \"knowledge-sanitize -k\"' '" + kCompletions +
                          "knowledge-sanitize.fish'");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "-knowledge-file\tRaw knowledge file (read)\n");
    ran = true;
  }
  if (!ran) GTEST_SKIP() << "neither zsh nor fish is installed";
}

}  // namespace
}  // namespace ks::testing
