// The combined identifier search where one pass over the tree does not end
// well: a file that fails with an I/O error part of the way in, and a file
// whose reading stalls past the search's limit. Both files are served by a
// small FUSE file system (python3-fusepy) mounted inside the project tree;
// the tests skip themselves where FUSE cannot be mounted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/commands.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace ks::testing {
namespace {

// A file system of one read-only file, "faulty.txt", holding the bytes of
// `source`: a read that reaches past `good` bytes fails with EIO ("eio") or
// sleeps for 17 seconds first ("stall": past the 15-second limit of a
// search for three identifiers; a read that sleeps in the kernel holds
// off even the kill until it returns).
const char* const kFaultyFs = R"(
import errno, os, stat, sys, time
try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations
mount, source, good, mode = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
data = open(source, "rb").read()
class Faulty(Operations):
    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == "/faulty.txt":
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=len(data))
        raise FuseOSError(errno.ENOENT)
    def readdir(self, path, fh):
        return [".", "..", "faulty.txt"]
    def read(self, path, size, offset, fh):
        if offset + size > good:
            if mode == "eio":
                if offset >= good:
                    raise FuseOSError(errno.EIO)
                size = good - offset
            else:
                time.sleep(17)
        return data[offset:offset + size]
FUSE(Faulty(), mount, foreground=True, direct_io=True)
)";

// The faulty file system at `mount`, serving `content`.
FuseMount faultyMount(const TempDir& dir, const std::string& mount, const std::string& content, size_t good,
                      const std::string& mode) {
  writeFile(dir.file("faulty.source"), content);
  return FuseMount(dir, kFaultyFs, {dir.file("faulty.source"), std::to_string(good), mode}, mount);
}

// One entry per identifier, its whole content the identifier between
// backticks, in the order of their first search.
std::string storeOf(const std::vector<std::string>& symbols) {
  std::string store;
  for (size_t i = 0; i < symbols.size(); ++i) {
    store += R"({"key":"k)" + std::to_string(i) + R"(","content":"`)" + symbols[i] + "`\"}\n";
  }
  return store;
}

// The answer the entry for `symbol` got in the active file `active`.
bool foundIn(const std::string& active, const std::string& symbol) {
  const size_t at = active.find("\"symbols\":[\"" + symbol + "\"]");
  if (at == std::string::npos) return false;
  return active.substr(at, active.find('\n', at) - at).find("symbol_anchor_match") != std::string::npos;
}

// A run of the tool on `dir`/knowledge.jsonl with the root "proj", the real
// rg first on PATH, and `env` added; its files with the run stamps blanked,
// and the rg launches when strace is at hand (-1 otherwise).
struct Searched {
  int status = -1;
  std::string active;
  std::string audit;
  int launches = -1;
};
Searched runOn(const TempDir& dir, const std::string& tag, const std::vector<std::string>& env = {}) {
  const std::vector<std::string> args = {"-knowledge-file", dir.file("knowledge.jsonl"), "-active-file",
                                         dir.file(tag + "-active.jsonl"), "-audit-file",
                                         dir.file(tag + "-audit.jsonl"), "-project-root", "proj"};
  const std::string rgDir = realRgDir();
  const std::string strace = programPath("strace");
  const bool traced = !strace.empty() && !underLauncher();
  Command c = traced ? tracedCommand(strace, {"-qq", "-e", "trace=execve"}, args, dir.file(tag + ".trace"))
                     : commandFor(args);
  std::vector<std::string> all = c.env ? *c.env : environmentWithPath(std::nullopt);
  std::erase_if(all, [](const std::string& e) { return e.starts_with("PATH="); });
  all.push_back("PATH=" + rgDir + ":/bin");
  all.insert(all.end(), env.begin(), env.end());
  c.env = all;
  c.cwd = dir.path();
  Searched r;
  r.status = captureCommand(c).status;
  r.active = blankRunStamps(readFile(dir.file(tag + "-active.jsonl")));
  r.audit = blankRunStamps(readFile(dir.file(tag + "-audit.jsonl")));
  if (traced) {
    r.launches = 0;
    const std::string trace = readFile(dir.file(tag + ".trace"));
    const std::string exec = "execve(\"" + rgDir + "/rg\"";
    for (size_t at = trace.find(exec); at != std::string::npos; at = trace.find(exec, at + 1)) ++r.launches;
  }
  return r;
}

// A file that fails with EIO past its first 64 KiB: the combined search
// reads on past every match and exits 2, while the search of one identifier
// that matches in the first 64 KiB stops there and exits 0. The answers must
// be the one-identifier searches' own: found only where that search stops
// before the error (the first identifier, which matches only in a file that
// reads well, included: its search still reads the failing file).
TEST(SearchLimits, ReadErrorPastAnEarlierMatch) {
  if (realRgDir().empty()) GTEST_SKIP() << "rg is not on PATH";
  TempDir dir;
  std::string content = "early_name\n";
  while (content.size() < 100000) content += "filler_word\n";
  content += "late_name\n";
  while (content.size() < 200000) content += "filler_word\n";
  const FuseMount mount = faultyMount(dir, dir.file("proj/mnt"), content, 65536, "eio");
  if (!mount.skip().empty()) GTEST_SKIP() << mount.skip();
  writeFile(dir.file("proj/ok.py"), "elsewhere_name = 1\n");
  const std::vector<std::string> symbols = {"elsewhere_name", "early_name", "filler_word", "late_name",
                                            "no_such_name"};
  writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));

  const Searched combined = runOn(dir, "combined");
  const Searched alone = runOn(dir, "alone", {"KNOWLEDGE_SANITIZE_SEPARATE_SEARCHES=1"});
  EXPECT_EQ(combined.status, 0);
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(combined.active, alone.active);
  EXPECT_EQ(combined.audit, alone.audit);
  const bool want[] = {false, true, true, false, false};
  for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(foundIn(combined.active, symbols[i]), want[i]) << symbols[i];
  // The combined search, then a search alone of each identifier: rg prints
  // nothing of a file it failed to read to the end, so its output tells
  // none of them.
  if (combined.launches >= 0 && provenRelease(realRgDir() + "/rg")) {
    EXPECT_EQ(combined.launches, 1 + 5);
  }
  EXPECT_EQ(alone.launches < 0 ? 5 : alone.launches, 5);
}

// A file whose reading stalls past its first 64 KiB: the combined search
// has the time of its three identifiers' searches together (15 s), and is
// killed then. What it printed by then stands (alpha_name, from a file read
// whole); the rest is missing, also stall_early, which the stalled file
// holds in its first block but rg never got to print. Nothing else is
// launched: no time is left.
TEST(SearchLimits, PastTheLimitWhatWasPrintedStands) {
  const std::string rgDir = realRgDir();
  if (rgDir.empty() || !provenRelease(rgDir + "/rg")) {
    GTEST_SKIP() << "no rg that the tool combines searches for on PATH";
  }
  TempDir dir;
  std::string content = "stall_early\n";
  while (content.size() < 200000) content += "filler_word\n";
  const FuseMount mount = faultyMount(dir, dir.file("proj/mnt"), content, 65536, "stall");
  if (!mount.skip().empty()) GTEST_SKIP() << mount.skip();
  writeFile(dir.file("proj/a.py"), "alpha_name = 1\n");
  const std::vector<std::string> symbols = {"stall_early", "alpha_name", "no_such_name"};
  writeFile(dir.file("knowledge.jsonl"), storeOf(symbols));

  const Searched run = runOn(dir, "limit");
  EXPECT_EQ(run.status, 0);
  const bool want[] = {false, true, false};
  for (size_t i = 0; i < symbols.size(); ++i) EXPECT_EQ(foundIn(run.active, symbols[i]), want[i]) << symbols[i];
  if (run.launches >= 0) {
    EXPECT_EQ(run.launches, 1);
  }
}

}  // namespace
}  // namespace ks::testing
