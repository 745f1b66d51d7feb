// Helpers shared by the tests: temporary directories and whole-file I/O.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ks::testing {

// True in builds under AddressSanitizer, where the tool runs several times
// slower: the heaviest end-to-end tests then use smaller inputs.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderSanitizers = true;
#else
inline constexpr bool kUnderSanitizers = false;
#endif
#else
inline constexpr bool kUnderSanitizers = false;
#endif

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or, with nullptr, unsets) an environment variable for one test and
// puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  // Sets the variable anew (nullptr unsets it); the old value still returns.
  void set(const char* value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Changes the working directory for one test and changes back.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

// The tool binary that the end-to-end tests start: the one named by the
// environment variable KS_TEST_BINARY when that is set and not empty (a build
// of the tool by another compiler or with other options), else the one built
// with the tests.
const char* toolBinary();

// How to start the tool: the file to execute and the whole argument vector.
struct ToolCommand {
  std::string program;
  std::vector<std::string> argv;
};

// The command that starts the tool (toolBinary()) with `args`, for every
// place in the tests that starts it. When the environment variable
// KS_TEST_LAUNCHER is set and not empty, its words (split at spaces) come
// first: a command prefix that runs the binary, such as an emulator for a
// binary of another architecture ("qemu-aarch64 -L /usr/aarch64-linux-gnu").
// Its first word is looked up on the test's own PATH, so that the command can
// be executed as it is whatever PATH the tool gets. The tool sees `argv0` as
// its program name (toolBinary() when empty); through a launcher that is
// passed as "-0 ARGV0" (as qemu-user takes it) unless it is the binary's
// path, which a launcher passes on by itself.
ToolCommand toolCommand(const std::vector<std::string>& args, const std::string& argv0 = "");

// The path of the executable `program` in the first absolute folder of the
// test's own PATH that holds one, or the empty text when there is none.
std::string programPath(const std::string& program);

// Whether the tool runs through KS_TEST_LAUNCHER. A test that cannot work
// there (one that measures the tool's own process, say) skips itself, naming
// the reason.
bool underLauncher();

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace ks::testing
