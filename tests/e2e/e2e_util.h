// Helpers for the end-to-end tests: running the built tool as a child process
// with an exact argument vector, working directory and PATH, and comparing
// both output files byte for byte with the run time stamp filled in or
// blanked.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/commands.h"
#include "test_util.h"

namespace ks::testing {

// The common way to start the tool, in short: the arguments, the working
// directory, PATH and a few settings, the rest as a Command's defaults.
struct Invocation {
  std::vector<std::string> args;    // the arguments after the program name
  std::string cwd;                  // working directory; empty: the test's own
  std::optional<std::string> path;  // the PATH it sees; none: PATH unset
  std::optional<uid_t> user{};      // run as this user id, with the group id of the same number and no others
  std::string stdoutFile{};         // standard output appended to this file (created if missing) instead of a pipe
  bool stdoutReaderGone = false;    // standard output a pipe whose reading end is already closed
};

// The Command of `inv`: the environment is the test's own with PATH replaced
// (or removed).
inline Command commandFor(const Invocation& inv) {
  Command c = commandFor(inv.args);
  c.env = environmentWithPath(inv.path);
  c.cwd = inv.cwd;
  c.outFile = inv.stdoutFile;
  c.stdoutReaderGone = inv.stdoutReaderGone;
  if (inv.user) c.inChild.push_back(asUser(*inv.user));
  return c;
}

// Runs the tool as `inv` says and waits for it, collecting both streams.
inline ToolRun runTool(const Invocation& inv) { return captureCommand(commandFor(inv)); }

// The directory on the test's own PATH that holds an executable rg, or the
// empty text when there is none.
inline std::string realRgDir() {
  const std::string rg = programPath("rg");
  return rg.substr(0, rg.empty() ? 0 : rg.size() - 3);
}

// Whether the rg at `rgPath` is a release the tool trusts for the one search
// for many identifiers, by the first line of its --version output.
inline bool provenRelease(const std::string& rgPath) {
  static const char* const kProvenReleases[] = {"ripgrep 13.0.0", "ripgrep 14.1.1", "ripgrep 15.2.0"};
  Command c;
  c.argv = {rgPath, "--version"};
  const std::string out = captureCommand(c).out;
  const std::string first = out.substr(0, out.find('\n'));
  return std::find(std::begin(kProvenReleases), std::end(kProvenReleases), first) != std::end(kProvenReleases);
}

// Writes `text` to `path` and makes it executable, as a stand-in program.
inline void writeProgram(const std::string& path, const std::string& text) {
  writeFile(path, text);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
}

inline void makeDirs(const std::string& path) { std::filesystem::create_directories(path); }

inline std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

inline bool pathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Names in `dir` other than "." and "..", sorted.
inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// True when `dir` holds a temporary output file (".<name>.tmp-XXXXXX").
inline bool hasTempFile(const std::string& dir) {
  for (const std::string& n : namesIn(dir)) {
    if (n.find(".tmp-") != std::string::npos) return true;
  }
  return false;
}

// The user id of "nobody", the unprivileged user that tests run the tool as.
constexpr uid_t kNobody = 65534;

// A store of two plain notes, and the active file and audit file a run
// writes for it.
inline const std::string kTwoNotesStore =
    "{\"key\":\"k1\",\"content\":\"First note\"}\n{\"key\":\"k2\",\"content\":\"Second note\"}\n";
inline const std::string kTwoNotesActive =
    "{\"content\":\"first note\",\"key\":\"k1\",<U>}\n{\"content\":\"second note\",\"key\":\"k2\",<U>}\n";

// The run time stamp: the "ts" of the last record of an audit file (the
// summary record). Empty when the file holds no such record.
inline std::string runTimestamp(const std::string& audit) {
  size_t at = audit.rfind("\"ts\":");
  if (at == std::string::npos) return "";
  size_t begin = at + 5;
  size_t end = begin;
  while (end < audit.size() && audit[end] >= '0' && audit[end] <= '9') ++end;
  return audit.substr(begin, end - begin);
}

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The "local_" members of an active row that names no path and no
// identifier, with the run time stamp left as <TS>.
inline const std::string kUnanchoredLocals =
    R"("local_anchors":{"files":[],"symbols":[],"existing_files":[],"missing_files":[]},)"
    R"("local_confidence":"medium","local_reasons":["unanchored_memory"],)"
    R"("local_sanitized_ts":<TS>,"local_status":"active")";

// Fills the placeholders of an expected file: <U> becomes the members of an
// unanchored active row and <TS> the run time stamp. The tool escapes "<" and
// ">" in every text it writes, so neither placeholder can occur in real
// output.
inline std::string expand(std::string expected, const std::string& ts) {
  replaceAll(expected, "<U>", kUnanchoredLocals);
  replaceAll(expected, "<TS>", ts);
  return expected;
}

// The files' text with every run time stamp set to 0: "local_sanitized_ts"
// in active rows, and the "ts" that ends each audit record.
inline std::string blankRunStamps(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (size_t at = text.find("ts\":", i); at != std::string::npos; at = text.find("ts\":", at + 1)) {
    size_t end = at + 4;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    static const std::string kLocal = "\"local_sanitized_";
    const bool runStamp = (at >= kLocal.size() && text.compare(at - kLocal.size(), kLocal.size(), kLocal) == 0) ||
                          (at >= 1 && text[at - 1] == '"' && text.compare(end, 2, "}\n") == 0);
    if (!runStamp || end == at + 4) continue;
    out.append(text, i, at + 4 - i);
    out.push_back('0');
    i = end;
  }
  out.append(text, i, std::string::npos);
  return out;
}

// Checks a finished successful run: exit status 0, nothing on either stream,
// and both files holding exactly the expected bytes.
inline void expectOutputs(const ToolRun& run, const std::string& activePath, const std::string& auditPath,
                          const std::string& expectedActive, const std::string& expectedAudit) {
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  std::string audit = readFile(auditPath);
  std::string ts = runTimestamp(audit);
  ASSERT_FALSE(ts.empty()) << "no summary record in the audit file:\n" << audit;
  EXPECT_EQ(readFile(activePath), expand(expectedActive, ts));
  EXPECT_EQ(audit, expand(expectedAudit, ts));
}

// The summary record with the seven counters, in their written order.
inline std::string summaryLine(int active, int duplicateContent, int duplicateKey, int filteredNoise, int invalidJSON,
                               int needsReview, int staleCandidate) {
  return R"({"action":"summary","summary":{"active":)" + std::to_string(active) +
         R"(,"duplicate_content":)" + std::to_string(duplicateContent) + R"(,"duplicate_key":)" +
         std::to_string(duplicateKey) + R"(,"filtered_noise":)" + std::to_string(filteredNoise) +
         R"(,"invalid_json":)" + std::to_string(invalidJSON) + R"(,"needs_review":)" + std::to_string(needsReview) +
         R"(,"stale_candidate":)" + std::to_string(staleCandidate) + R"(},"ts":<TS>})" + "\n";
}

inline const std::string kTwoNotesAudit = summaryLine(2, 0, 0, 0, 0, 0, 0);

// A store of `lines` distinct keys, each kept: its active file is longer than
// the store (the five members added to each entry).
inline std::string growingStore(int lines = 4000) {
  std::string store;
  for (int i = 0; i < lines; ++i) {
    store += "{\"key\":\"k" + std::to_string(i) + "\",\"content\":\"n " + std::to_string(i) + "\"}\n";
  }
  return store;
}

// The active file a clean run writes for `store`, run stamps blanked.
inline std::string cleanActive(const std::string& store) {
  TempDir dir;
  writeFile(dir.file("k.jsonl"), store);
  Ending e = runCommand(commandFor({"-knowledge-file", dir.file("k.jsonl"), "-active-file", dir.file("a.jsonl"),
                                   "-audit-file", dir.file("u.jsonl")}));
  EXPECT_EQ(e.code, 0);
  return blankRunStamps(readFile(dir.file("a.jsonl")));
}

// Runs `command` (as a shell command line) and tells whether it succeeded.
inline bool shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// One entry that names one identifier: a run over it starts a search.
inline const std::string kSymbolEntry = "{\"key\":\"k\",\"content\":\"see `load_config` first\"}\n";

// A stand-in rg that records its own process number and that of a child it
// starts (in $KS_TEST_DIR/rg.pid and child.pid), then waits. The tool must
// end both when it is stopped, and when the search runs past its time limit.
inline const char* const kLingeringRg =
    "#!/bin/sh\n"
    "echo $$ > \"$KS_TEST_DIR/rg.pid.tmp\"; mv \"$KS_TEST_DIR/rg.pid.tmp\" \"$KS_TEST_DIR/rg.pid\"\n"
    "sleep 60 &\n"
    "echo $! > \"$KS_TEST_DIR/child.pid.tmp\"; mv \"$KS_TEST_DIR/child.pid.tmp\" \"$KS_TEST_DIR/child.pid\"\n"
    "wait\n";

// The process number written in the file at `path`.
inline pid_t pidIn(const std::string& path) { return static_cast<pid_t>(std::stol(readFile(path))); }

// True once process `pid` has ended (gone, or a zombie nobody reaped yet);
// polls for at most about 10 s.
inline bool processEnds(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
    timespec ts{0, 5000000};
    nanosleep(&ts, nullptr);
  }
  return false;
}

// The program that makes a file system of `type` ("ext2", "xfs"): mkfs.TYPE
// on PATH, or in /sbin or /usr/sbin, which a user's PATH may leave out;
// empty when it is not installed.
inline std::string mkfsPath(const std::string& type) {
  const std::string name = "mkfs." + type;
  if (std::string found = programPath(name); !found.empty()) return found;
  for (const std::string dir : {"/sbin/", "/usr/sbin/"}) {
    if (::access((dir + name).c_str(), X_OK) == 0) return dir + name;
  }
  return "";
}

// A file system of `type` made (mkfs with `mkfsOptions`) in an image file of
// `size` (as truncate takes it) in `dir`, and mounted on a loop device at
// `dir`/mnt while the object lives. skip() tells why that cannot be done
// here (not root, no mkfs, no loop device), error() why the image could not
// be made; both are empty once it is mounted.
class LoopImage {
 public:
  LoopImage(const TempDir& dir, const std::string& type, const std::string& size, const std::string& mkfsOptions)
      : mount_(dir.file("mnt")) {
    if (geteuid() != 0) {
      skip_ = "needs root to mount a file system";
      return;
    }
    const std::string mkfs = mkfsPath(type);
    if (mkfs.empty()) {
      skip_ = "mkfs." + type + " is not installed";
      return;
    }
    const std::string image = dir.file(type + ".img");
    makeDirs(mount_);
    if (!shell("truncate -s " + size + " " + image + " && " + mkfs + " " + mkfsOptions + " " + image)) {
      error_ = "cannot make the " + type + " image " + image;
      return;
    }
    if (!shell("mount -o loop " + image + " " + mount_)) {
      skip_ = "cannot mount a loop device here";
      return;
    }
    mounted_ = true;
  }
  ~LoopImage() {
    if (mounted_) shell("umount " + mount_);
  }
  LoopImage(const LoopImage&) = delete;
  LoopImage& operator=(const LoopImage&) = delete;

  const std::string& mount() const { return mount_; }
  const std::string& skip() const { return skip_; }
  const std::string& error() const { return error_; }

 private:
  std::string mount_;
  std::string skip_;
  std::string error_;
  bool mounted_ = false;
};

// A FUSE file system served by a Python script (python3-fusepy), mounted at
// `mount` while the object lives. The script gets the mount point and then
// `args`, and serves in the foreground. skip() tells why it could not be
// mounted here (not root, no /dev/fuse, no fusepy), and is empty once it is.
class FuseMount {
 public:
  FuseMount(const TempDir& dir, const std::string& script, const std::vector<std::string>& args,
            const std::string& mount)
      : mount_(mount) {
    if (geteuid() != 0) {
      skip_ = "needs root to mount a FUSE file system";
      return;
    }
    if (int fd = ::open("/dev/fuse", O_RDWR); fd < 0) {
      skip_ = "no /dev/fuse";
      return;
    } else {
      ::close(fd);
    }
    const std::string python = "/usr/bin/python3";
    Command probe;
    probe.argv = {python, "-c", "import fusepy"};
    if (::access(python.c_str(), X_OK) != 0 || runCommand(probe).code != 0) {
      skip_ = "no python3-fusepy";
      return;
    }
    const std::string file = dir.file("fuse_" + std::to_string(++count_) + ".py");
    writeFile(file, script);
    makeDirs(mount);
    Command serve;
    serve.argv = {python, file, mount};
    serve.argv.insert(serve.argv.end(), args.begin(), args.end());
    serve.errFile = file + ".err";
    pid_ = startCommand(serve);
    struct stat parent {};
    ::stat(std::filesystem::path(mount).parent_path().c_str(), &parent);
    const bool mounted = waitUntil([&] {
      struct stat st {};
      return ::stat(mount.c_str(), &st) == 0 && st.st_dev != parent.st_dev;
    });
    if (!mounted) skip_ = "the FUSE file system did not mount: " + readFile(serve.errFile);
  }
  ~FuseMount() {
    if (pid_ <= 0) return;
    ::umount2(mount_.c_str(), MNT_DETACH);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  const std::string& skip() const { return skip_; }

 private:
  static inline int count_ = 0;
  std::string mount_;
  std::string skip_;
  pid_t pid_ = 0;
};

}  // namespace ks::testing
