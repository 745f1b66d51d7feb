/*
 * Parses argument lists and checks either the resulting Config or the early exit, with its status,
 * exact text and output stream. Arguments are read from left to right, and the first bad flag,
 * help or version request ends the parse at once. The three required files are checked only after
 * the flags have been read. Project roots are tried from inside a temporary directory, so that
 * relative ones resolve there.
 */
#include "cli/parse_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include "platform/os/resolve_links.h"
#include "test_util.h"

namespace ks {
namespace {

const char kUsage[] =
    "Usage of ./ks:\n"
    "  -active-file string\n"
    "    \tPath to output knowledge.active.jsonl\n"
    "  -archive-file string\n"
    "    \tPath to knowledge.archive.jsonl\n"
    "  -audit-file string\n"
    "    \tPath to output knowledge.audit.jsonl\n"
    "  -knowledge-file string\n"
    "    \tPath to knowledge.jsonl\n"
    "  -project-root string\n"
    "    \tProject root used for anchor validation\n";

const char kRequired[] = "knowledge-file, active-file, and audit-file are required\n";

// Puts the program name first, as in argv; the usage text repeats it.
std::expected<Config, EarlyExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "./ks");
  return parseConfig(args);
}

TEST(ParseConfig, EarlyExits) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {{}, 1, kRequired},
      {{"-knowledge-file=", "-active-file", "a", "-audit-file", "b"}, 1, kRequired},
      {{"stray", "-knowledge-file", "k", "-active-file", "a", "-audit-file", "b"}, 1, kRequired},
      {{"-knowledge-file", "-active-file", "out.jsonl", "-audit-file", "b"}, 1, kRequired},
      {{"-audit-file", "b", "-active-file", "a", "--", "-knowledge-file", "k"}, 1, kRequired},
      {{"-active-file", "a", "-", "-knowledge-file", "k"}, 1, kRequired},
      {{"-x"}, 2, std::string("flag provided but not defined: -x\n") + kUsage},
      {{"--Knowledge-file", "k"}, 2, std::string("flag provided but not defined: -Knowledge-file\n") + kUsage},
      {{"---x"}, 2, std::string("bad flag syntax: ---x\n") + kUsage},
      {{"-=x"}, 2, std::string("bad flag syntax: -=x\n") + kUsage},
      {{"--=x"}, 2, std::string("bad flag syntax: --=x\n") + kUsage},
      {{"-active-file", "a", "-project-root"}, 2, std::string("flag needs an argument: -project-root\n") + kUsage},
      {{"-h"}, 0, kUsage},
      {{"--help"}, 0, kUsage},
      {{"-help=yes", "-x"}, 0, kUsage},
      {{"-knowledge-file", "k", "-h=1"}, 0, kUsage},
  };
  for (const Case& c : cases) {
    auto got = parse(c.args);
    ASSERT_FALSE(got) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.error().status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.error().text, c.text) << ::testing::PrintToString(c.args);
    // Even requested help goes to standard error, though its status is 0.
    EXPECT_FALSE(got.error().toStdout) << ::testing::PrintToString(c.args);
  }
  // A version request is answered on standard output, with or without a
  // value, wherever it comes.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"-version"}, {"-version=x", "-x"}, {"-knowledge-file", "k", "-version"}}) {
    auto got = parse(args);
    ASSERT_FALSE(got) << ::testing::PrintToString(args);
    EXPECT_EQ(got.error().status, 0);
    EXPECT_EQ(got.error().text, std::string("knowledge-sanitize ") + KS_VERSION + "\n");
    EXPECT_TRUE(got.error().toStdout);
  }
}

TEST(ParseConfig, Spellings) {
  // "-a" is taken as a value, the later of two -audit-file values wins, and "positional" keeps
  // -project-root from being read.
  auto got = parse({"--knowledge-file=k.jsonl", "-active-file", "-a", "-audit-file", "x", "--audit-file=y",
                    "-archive-file=", "positional", "-project-root", "ignored"});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->knowledgeFile, "k.jsonl");
  EXPECT_EQ(got->activeFile, "-a");
  EXPECT_EQ(got->auditFile, "y");
  EXPECT_EQ(got->archiveFile, "");
  EXPECT_EQ(got->projectRoot, "");
  timespec now{};
  // Read after the parse, so the timestamp cannot be later than this.
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
  EXPECT_LE(got->timestamp, static_cast<int64_t>(now.tv_sec));
  EXPECT_GT(got->timestamp, 1700000000);
  // A value may itself contain "=".
  auto eq = parse({"-knowledge-file=a=b", "-active-file=a", "-audit-file=u"});
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->knowledgeFile, "a=b");
}

TEST(ParseConfig, ProjectRootResolution) {
  testing::TempDir dir;
  // The temporary directory may itself lie behind a link, so expected absolute paths start from
  // its resolved form.
  std::string base = resolveLinks(dir.path()).value();
  mkdir(dir.file("proj").c_str(), 0755);
  ASSERT_EQ(symlink("proj", dir.file("link").c_str()), 0);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The working directory belongs to the whole process and is set back at the end, for the tests
  // that follow.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto root = [](const std::string& r) {
    return parse({"-knowledge-file", "k", "-active-file", "a", "-audit-file", "u", "-project-root", r})
        .value()
        .projectRoot;
  };
  // A root that exists loses its trailing slash, "./" and links, but a relative one stays
  // relative.
  EXPECT_EQ(root("proj/"), "proj");
  EXPECT_EQ(root("./proj"), "proj");
  EXPECT_EQ(root("link"), "proj");
  EXPECT_EQ(root(base + "/link/"), base + "/proj");
  EXPECT_EQ(root("missing/"), "missing/");  // kept as typed
  EXPECT_EQ(root("."), ".");
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
}  // namespace ks
